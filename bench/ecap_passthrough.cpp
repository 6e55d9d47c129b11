// SPDX-License-Identifier: Apache-2.0
// Do-nothing eCAP adapters for bench/gateway (built here only, never
// installed): what Squid's own eCAP machinery costs a transaction, the
// ceiling of any adapter.  Each takes the place of tarnwick's module (the
// same service URIs, the request service for chains passing everything):
//   ecap_passthrough_virgin.so  every response passes untouched (useVirgin
//                at start): Squid's cost of starting and ending an eCAP
//                transaction;
//   ecap_passthrough_copy.so  a response with a body is taken whole (vbMake,
//                copied out as it comes, vbStopMaking at its end) and
//                handed back as the adapted body with its length
//                (useAdapted, abContent): what a converting adapter costs
//                Squid without the conversion, in Squid's main thread,
//                with no thread hop.
#include <string.h>

#include <ostream>

#include <string>

#include <libecap/adapter/service.h>
#include <libecap/adapter/xaction.h>
#include <libecap/common/area.h>
#include <libecap/common/errors.h>
#include <libecap/common/header.h>
#include <libecap/common/message.h>
#include <libecap/common/name.h>
#include <libecap/common/named_values.h>
#include <libecap/common/names.h>
#include <libecap/common/options.h>
#include <libecap/common/registry.h>
#include <libecap/host/xaction.h>

namespace {

class Service : public libecap::adapter::Service {
 public:
  // uri: tarnwick's response service, or its request service for chains of
  // decks (hdml-parts), which here passes every request untouched.
  Service(const char *uri, bool copy) : uri_(uri), copy_(copy) {}
  std::string uri() const override { return uri_; }
  std::string tag() const override { return "passthrough"; }
  void describe(std::ostream &os) const override { os << "tarnwick benchmark: pass-through"; }
  void configure(const libecap::Options &) override {}
  void reconfigure(const libecap::Options &) override {}
  void start() override {}
  void stop() override {}
  void retire() override {}
  bool wantsUrl(const char *) const override { return true; }
  MadeXactionPointer makeXaction(libecap::host::Xaction *hostx) override;
  const char *uri_;
  bool copy_;
};

class Xaction : public libecap::adapter::Xaction {
 public:
  Xaction(bool copy, libecap::host::Xaction *hostx) : copy_(copy), hostx_(hostx) {}
  void start() override {
    if (!copy_ || !hostx_->virgin().body()) {
      hostx_->useVirgin();
      return;
    }
    making_ = true;
    hostx_->vbMake();
  }
  void stop() override { hostx_ = nullptr; }
  void resume() override {}
  void noteVbContentAvailable() override {
    if (!hostx_ || !making_) return;
    const libecap::Area area = hostx_->vbContent(0, libecap::nsize);
    body_.append(area.start, area.size);
    hostx_->vbContentShift(area.size);
  }
  void noteVbContentDone(bool) override {
    if (!hostx_ || !making_) return;
    making_ = false;
    hostx_->vbStopMaking();
    if (!hostx_) return;
    libecap::shared_ptr<libecap::Message> adapted = hostx_->virgin().clone();
    adapted->header().removeAny(libecap::headerContentLength);
    adapted->header().add(libecap::headerContentLength,
                          libecap::Area::FromTempString(std::to_string(body_.size())));
    hostx_->useAdapted(adapted);
  }
  void abDiscard() override {}
  void abMake() override {
    if (!hostx_) return;
    hostx_->noteAbContentAvailable();
    if (hostx_) hostx_->noteAbContentDone(true);
  }
  void abMakeMore() override {}
  void abStopMaking() override {}
  libecap::Area abContent(libecap::size_type offset, libecap::size_type size) override {
    size_t at = sent_ + offset;
    if (at >= body_.size()) return libecap::Area();
    size_t n = body_.size() - at;
    if (size < n) n = size;
    return libecap::Area::FromTempBuffer(body_.data() + at, n);
  }
  void abContentShift(libecap::size_type size) override { sent_ += size; }
  const libecap::Area option(const libecap::Name &) const override { return libecap::Area(); }
  void visitEachOption(libecap::NamedValueVisitor &) const override {}

 private:
  bool copy_;
  libecap::host::Xaction *hostx_;
  bool making_ = false;
  std::string body_;
  size_t sent_ = 0;
};

Service::MadeXactionPointer Service::makeXaction(libecap::host::Xaction *hostx) {
  return MadeXactionPointer(new Xaction(copy_, hostx));
}

#ifdef PASSTHROUGH_VIRGIN
const bool registered = libecap::RegisterVersionedService(new Service("ecap://tarnwick.invalid/hdml", false));
#else
const bool registered = libecap::RegisterVersionedService(new Service("ecap://tarnwick.invalid/hdml", true));
#endif
const bool parts_registered =
    libecap::RegisterVersionedService(new Service("ecap://tarnwick.invalid/hdml-parts", false));

}  // namespace
