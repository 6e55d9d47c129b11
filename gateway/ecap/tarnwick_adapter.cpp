// SPDX-License-Identifier: Apache-2.0
// The tarnwick eCAP adapter: the gateway inside Squid.  The same selection,
// directives, charsets, error decks and headers as the c-icap service (both
// are front ends of gateway/adaptation), without the ICAP round trips.
//
// The flow of one response, in Squid's main thread: start() looks at the
// headers and lets everything that is not a page pass (useVirgin); a page's
// body is copied out of Squid as it arrives (so Squid's 64 KB buffer never
// fills); at its end a page of a few KB, when no other is under way, is
// converted at once in Squid's main thread; any other goes to a small pool
// of worker threads, each with its own converter, and Squid's main thread
// goes on.  A sleeping worker is woken at the end of a turn of Squid's loop
// (the service's suspend()) when none is looking for work; when one is
// done, the service's resume() (called
// by Squid between I/O waits) wakes the transaction, which hands Squid the
// deck.  Pages over the size limit and compressed ones get the error deck
// at once; a page that takes longer than Timeout gets the error deck then.
//
// Images (GIF, JPEG, PNG to a handset) take the workers' course too, and
// the worker thread hands each to one of the image worker processes
// (image_workers.h): a decoder that aborts on a hostile image ends that
// process, not Squid, and the handset gets the placeholder.
//
// Squid ends its side of a transaction (and calls stop(), then frees the
// transaction with its copies of the page and the deck) only when the
// virgin body was never asked for or has been stopped with vbStopMaking(),
// and the adapted body has been taken to its end.  The body is stopped as
// soon as it is not wanted any more: at its end, or when an error deck is
// made before it.
//
// A second service (uri ecap://tarnwick.invalid/hdml-parts, REQMOD) takes a
// handset's request for a part of a deck's chain: its URL loses the
// tarnwick-part parameter, and the header X-Tarnwick-Part names the part
// for the response's adaptation (parts.h), as the c-icap service does.
//
// In squid.conf:
//   loadable_modules /usr/lib/x86_64-linux-gnu/tarnwick/ecap_tarnwick.so
//   ecap_enable on
//   ecap_service tarnwick respmod_precache uri=ecap://tarnwick.invalid/hdml
//   include /usr/share/tarnwick/squid-tarnwick.conf
//   ecap_service tarnwick_parts reqmod_precache uri=ecap://tarnwick.invalid/hdml-parts
//   include /usr/share/tarnwick/squid-tarnwick-parts.conf
// (without tarnwick_parts, the response's adaptation reads the part from
// the URL's tarnwick-part parameter, which the origin then gets too)
// with the directives as parameters (MaxBodySize=1m Timeout=20 Threads=4 ...).
#include <errno.h>
#include <pthread.h>
#include <string.h>
#include <strings.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <iostream>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <libecap/common/libecap.h>
#include <libecap/adapter/service.h>
#include <libecap/adapter/xaction.h>
#include <libecap/common/area.h>
#include <libecap/common/errors.h>
#include <libecap/common/header.h>
#include <libecap/common/log.h>
#include <libecap/common/message.h>
#include <libecap/common/name.h>
#include <libecap/common/named_values.h>
#include <libecap/common/names.h>
#include <libecap/common/options.h>
#include <libecap/common/registry.h>
#include <libecap/host/host.h>
#include <libecap/host/xaction.h>

#include "adaptation.h"
#include "parts.h"
#include "image_workers.h"

namespace {

class Xaction;

// Writes one line to Squid's cache.log (debug_options 93,1 shows it).
void log_line(const std::string &line) {
  libecap::LogVerbosity v(libecap::ilCritical | libecap::flXaction);
  if (std::ostream *os = libecap::MyHost().openDebug(v)) {
    *os << "tarnwick: " << line;
    libecap::MyHost().closeDebug(os);
  }
}

// One page's conversion, handed from the main thread to a worker and back.
struct Job {
  page_adaptation page;
  Xaction *owner = nullptr;  // main thread only; nullptr once the transaction is gone
  // The converter's messages about the page (its size warning, syntax
  // errors), one a line, when cache.log takes them (see converter_logs).
  std::string messages;
};

// The converter's messages about a page are Squid's debug lines of level 2
// (debug_options 93,2), as c-icap's service logs them at its level 3: the
// converting thread keeps them with the job, and Squid's main thread writes
// them when it answers (Squid's log is not for other threads).  Without
// that level (Squid's default) they are dropped where they are made: a
// line on Squid's standard error for every page over 1500 bytes cost the
// main thread a write() a page.
const libecap::LogVerbosity kConverterVerbosity() {
  return libecap::LogVerbosity(libecap::ilDebug | libecap::flApplication);
}

// The job whose page this thread converts (for the converter's messages).
thread_local Job *converting_job = nullptr;

void keep_message(void *, const char *message) {
  if (converting_job) {
    converting_job->messages += message;
    converting_job->messages += '\n';
  }
}

void drop_message(void *, const char *) {}

// A page up to this size, when it is the only one under way, is converted
// in Squid's main thread as soon as it is whole (a 2 KB page takes about 15
// microseconds on a worker, some 40 in Squid's main thread): a lone handset
// then does not wait for a worker's wake-up and Squid's next look at the
// workers (up to a millisecond).  With other pages under way, or begun in
// the last few turns of Squid's loop (Service::alone), Squid's main thread
// is the busy one, and the page goes to a worker like any other.
const size_t kInlinePageBytes = 8 * 1024;

// The most of a deck handed to Squid at a time: the size of its body pipe.
const size_t kAdaptedPiece = 64 * 1024;

// Makes a converter for the configuration (nullptr when it cannot be made;
// errno then says why); keep_messages: its messages are kept with the job.
tarnwick_converter *make_converter(const adaptation_config &config, bool keep_messages) {
  tarnwick_options options;
  const char *emoji_file;
  adaptation_options(config, &options, &emoji_file);
  options.message = keep_messages ? keep_message : drop_message;
  return tarnwick_converter_new(&options);
}

// Converts a whole page with the converter given (nullptr: made_errno says
// why there is none), an image with the image workers; any failure gives
// the page its short error deck.
void convert(Job &job, tarnwick_converter *converter, int made_errno, image_transcoder *images) {
  converting_job = &job;
  try {
    if (!converter) errno = made_errno;
    job.page.finish(converter, images);
  } catch (...) {
    job.page.fail_no_memory();
  }
  converting_job = nullptr;
}

// The worker threads, each with its own converter.  Jobs are queued as
// Squid's main thread meets them, and at the end of each turn of Squid's
// loop (wake()) one sleeping worker is woken, unless one is awake and
// looking for work already; a worker that takes a job and leaves others
// queued wakes the next itself, so that Squid's main thread makes at most
// one futex call a turn (waking all the workers for every turn with more
// than one page made some three futex calls a page, most of them in Squid's
// main thread).  A worker done with a job looks for the next one for a
// short while before it sleeps (one worker at a time), so that under load
// the pages find it awake.  Finished jobs go to a list of their own, looked
// at only when there are some.
class Pool {
 public:
  void start(const adaptation_config &config, int threads, bool keep_messages, image_transcoder *images) {
    config_ = config;
    keep_messages_ = keep_messages;
    images_ = images;
    stopping_ = false;
    for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
  }
  void stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
      stop_flag_.store(true, std::memory_order_relaxed);
    }
    wake_.notify_all();
    for (std::thread &t : threads_) t.join();
    threads_.clear();
    stop_flag_.store(false, std::memory_order_relaxed);
  }
  // Queues a job; the workers hear of it at the next wake().
  void submit(const std::shared_ptr<Job> &job) {
    std::lock_guard<std::mutex> lock(mutex_);
    todo_.push_back(job);
    queued_.fetch_add(1, std::memory_order_release);
    pending_.fetch_add(1, std::memory_order_relaxed);
    ++unannounced_;
  }
  // Wakes a worker for the jobs queued since the last call, unless one is
  // looking for work already.
  void wake() {
    if (unannounced_ == 0) return;  // only the main thread changes it from 0
    bool notify;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      unannounced_ = 0;
      notify = !todo_.empty() && looking_ == 0 && sleeping_ > 0;
    }
    if (notify) wake_.notify_one();
  }
  // The jobs finished since the last call.
  std::vector<std::shared_ptr<Job>> take_done() {
    std::vector<std::shared_ptr<Job>> out;
    if (finished_.load(std::memory_order_acquire) == 0) return out;
    std::lock_guard<std::mutex> lock(done_mutex_);
    out.swap(done_);
    finished_.store(0, std::memory_order_relaxed);
    pending_.fetch_sub(out.size(), std::memory_order_relaxed);
    return out;
  }
  // True while a job is queued, with a worker or finished and not taken.
  bool busy() const { return pending_.load(std::memory_order_relaxed) > 0; }

 private:
  // How long a worker done with a job looks for the next before it sleeps.
  static constexpr std::chrono::microseconds kLookFor{200};

  void work() {
    tarnwick_converter *converter = make_converter(config_, keep_messages_);
    int made_errno = errno;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      if (todo_.empty() && !stopping_ && looking_ == 0) {
        // Look for the next job a while without the lock (one worker).
        ++looking_;
        lock.unlock();
        auto until = std::chrono::steady_clock::now() + kLookFor;
        while (queued_.load(std::memory_order_acquire) == 0 &&
               !stop_flag_.load(std::memory_order_relaxed) &&
               std::chrono::steady_clock::now() < until)
          std::this_thread::yield();
        lock.lock();
        --looking_;
      }
      if (todo_.empty() && !stopping_) {
        ++sleeping_;
        wake_.wait(lock, [this] { return stopping_ || !todo_.empty(); });
        --sleeping_;
      }
      if (todo_.empty()) break;  // stopping, and nothing left
      std::shared_ptr<Job> job = std::move(todo_.front());
      todo_.pop_front();
      queued_.fetch_sub(1, std::memory_order_relaxed);
      // More queued and nobody looking: the next worker is woken here.
      bool more = !todo_.empty() && looking_ == 0 && sleeping_ > 0;
      lock.unlock();
      if (more) wake_.notify_one();
      convert(*job, converter, made_errno, images_);
      {
        std::lock_guard<std::mutex> done_lock(done_mutex_);
        done_.push_back(std::move(job));
        finished_.fetch_add(1, std::memory_order_release);
      }
      lock.lock();
    }
    lock.unlock();
    tarnwick_converter_free(converter);
  }

  adaptation_config config_;
  image_transcoder *images_ = nullptr;
  std::vector<std::thread> threads_;
  std::mutex mutex_;                  // todo_, looking_, sleeping_, stopping_
  std::condition_variable wake_;
  std::deque<std::shared_ptr<Job>> todo_;
  std::mutex done_mutex_;             // done_
  std::vector<std::shared_ptr<Job>> done_;
  std::atomic<size_t> queued_{0};     // in todo_
  std::atomic<size_t> pending_{0};    // submitted and not yet taken back
  std::atomic<size_t> finished_{0};   // in done_
  std::atomic<bool> stop_flag_{false};
  size_t unannounced_ = 0;            // queued since the last wake() (main thread)
  int looking_ = 0;                   // workers looking for a job without the lock
  int sleeping_ = 0;                  // workers waiting on wake_
  bool stopping_ = false;
  bool keep_messages_ = false;
};

class Service : public libecap::adapter::Service {
 public:
  std::string uri() const override { return "ecap://tarnwick.invalid/hdml"; }
  std::string tag() const override { return "1"; }
  void describe(std::ostream &os) const override {
    os << "tarnwick: i-mode HTML pages to HDML decks";
  }
  bool makesAsyncXactions() const override { return true; }
  void configure(const libecap::Options &cfg) override;
  void reconfigure(const libecap::Options &cfg) override {
    pool_.stop();
    images_.stop();
    drop_inline_converter();
    configure(cfg);
    start();
  }
  void start() override {
    // After a reconfiguration Squid configures the service and starts it
    // again, with no stop() between: the threads and image workers that
    // run are stopped first (their queued pages converted).
    stop();
    start_images();
    pool_.start(config_, threads_, converter_logs_, &images_);
  }
  void stop() override {
    pool_.stop();
    images_.stop();
    drop_inline_converter();
  }
  void retire() override { stop(); }
  void suspend(timeval &timeout) override;
  void resume() override;
  bool wantsUrl(const char *) const override { return true; }
  MadeXactionPointer makeXaction(libecap::host::Xaction *hostx) override;

  const adaptation_config &config() const { return config_; }
  Pool &pool() { return pool_; }
  // Converts a small page now, in Squid's main thread.
  void convert_inline(Job &job) {
    if (!inline_made_) {
      inline_converter_ = make_converter(config_, converter_logs_);
      inline_errno_ = errno;
      inline_made_ = true;
    }
    convert(job, inline_converter_, inline_errno_, nullptr);
  }
  std::set<Xaction *> &live() { return live_; }
  // A page to convert has begun (its headers came).
  void page_begun() {
    begun_before_ = begun_last_;
    begun_last_ = turn_;
  }
  // True when the page before this one began at least kQuietTurns turns of
  // Squid's loop before it, none is with a worker and no other one waits.
  // A lone handset's request takes Squid about eight turns (its request,
  // the origin's request and answer, the deck's writes); under load Squid
  // turns about once a request, each turn with pages of its own.
  bool alone() const {
    return turn_ - begun_before_ >= kQuietTurns && live_.size() <= 1 && !pool_.busy();
  }

 private:
  adaptation_config config_;
  int threads_ = 4;
  bool converter_logs_ = false;
  Pool pool_;
  std::set<Xaction *> live_;  // transactions waiting for their page (main thread)
  // The image worker processes (with Images convert).
  image_workers images_;
  std::string image_program_;  // ImageWorker: "" for the one beside the module
  int image_workers_count_ = 0;  // ImageWorkers: 0 for as many as Threads
  long image_timeout_ms_ = 10000;  // ImageTimeout
  void start_images() {
    if (config_.image_responses != image_mode::convert) return;
    std::string program = image_program_.empty() ? image_workers::default_program() : image_program_;
    std::string why;
    if (!images_.start(program, image_workers_count_ > 0 ? image_workers_count_ : threads_,
                       image_timeout_ms_, &why))
      log_line("images get the placeholder until an image worker starts: " + why);
  }
  // Squid's loop turns (suspend() calls), and the turns in which the last
  // page and the one before it began.
  static constexpr unsigned long long kQuietTurns = 3;
  unsigned long long turn_ = kQuietTurns, begun_last_ = 0, begun_before_ = 0;
  long long timed_at_ = 0;  // when resume() last looked at the time limits
  // The main thread's converter for small pages, made at the first one.
  tarnwick_converter *inline_converter_ = nullptr;
  int inline_errno_ = 0;
  bool inline_made_ = false;
  void drop_inline_converter() {
    tarnwick_converter_free(inline_converter_);
    inline_converter_ = nullptr;
    inline_made_ = false;
  }
};

// Keeps a job (and its deck) while Squid holds an area of the deck.
class DeckHolder : public libecap::AreaDetails {
 public:
  explicit DeckHolder(const std::shared_ptr<Job> &job) : job_(job) {}

 private:
  std::shared_ptr<Job> job_;
};

class Xaction : public libecap::adapter::Xaction {
 public:
  Xaction(Service *service, libecap::host::Xaction *hostx)
      : service_(service), hostx_(hostx), job_(std::make_shared<Job>()) {}
  ~Xaction() override { forget(); }

  void start() override;
  // Squid's last call: its job has ended (the virgin body stopped, the deck
  // taken, or the handset gone), and it lets go of this transaction next.
  void stop() override {
    forget();
    hostx_ = nullptr;
  }
  void resume() override { answer_if_ready(); }
  // The service's resume(): the worker is done; Squid calls resume() next.
  void wake() {
    if (hostx_) hostx_->resume();
  }

  // The deck is whole before useAdapted(), so it is available and done at
  // once; Squid takes it with abContent() as its pipe has room and ends
  // its side when abContent() comes back empty.
  void abDiscard() override {}
  void abMake() override {
    if (!hostx_) return;
    hostx_->noteAbContentAvailable();
    if (hostx_) hostx_->noteAbContentDone(true);
  }
  void abMakeMore() override {}
  void abStopMaking() override {}  // the handset went away: nothing to stop
  // Squid asks for all that is left (size nsize) and copies into its 64 KB
  // pipe what it has room for.  The area is the deck itself, kept by the
  // job it holds (no copy of its own: a whole 2 MB deck copied on every
  // call cost Squid's main thread milliseconds per deck), no more than a
  // pipe's worth at a time.
  libecap::Area abContent(libecap::size_type offset, libecap::size_type size) override {
    const std::string &deck = job_->page.deck();
    size_t at = sent_ + offset;
    if (at >= deck.size()) return libecap::Area();
    size_t n = deck.size() - at;
    if (size < n) n = size;
    if (n > kAdaptedPiece) n = kAdaptedPiece;
    return libecap::Area(deck.data() + at, n, libecap::Area::Details(new DeckHolder(job_)));
  }
  void abContentShift(libecap::size_type size) override { sent_ += size; }

  // No meta-information for Squid.
  const libecap::Area option(const libecap::Name &) const override { return libecap::Area(); }
  void visitEachOption(libecap::NamedValueVisitor &) const override {}

  void noteVbContentAvailable() override;
  void noteVbContentDone(bool at_end) override;

  // The service's resume(): the page took too long.
  void check_time(long long now) {
    if (!converting_ && job_->page.check_time(now) && hostx_) hostx_->resume();
  }
  bool waiting() const { return !converting_ && !answered_; }
  long long time_left(long long now) const { return job_->page.time_left(now); }

 private:
  // Leaves the service's lists; a conversion under way finishes for nobody.
  void forget() {
    service_->live().erase(this);
    job_->owner = nullptr;
  }
  void answer_if_ready();
  // Tells Squid that no more of the virgin body is wanted.  Squid's
  // transaction ends only once the virgin body is stopped (vbStopMaking)
  // or was never asked for, and the deck is taken: without this call it
  // keeps the page, the deck and the transaction for ever.
  void stop_virgin_body();

  Service *service_;
  libecap::host::Xaction *hostx_;
  std::shared_ptr<Job> job_;
  bool converting_ = false;  // the job is with a worker
  bool answered_ = false;
  bool making_vb_ = false;   // vbMake() called, vbStopMaking() not yet
  size_t sent_ = 0;
};

// Writes the converter's messages about the page at url to cache.log.
void log_messages(const std::string &url, const std::string &messages) {
  if (std::ostream *os = libecap::MyHost().openDebug(kConverterVerbosity())) {
    size_t at = 0;
    for (size_t end; (end = messages.find('\n', at)) != std::string::npos; at = end + 1)
      *os << (at ? "\n" : "") << "tarnwick: " << url << ": " << messages.substr(at, end - at);
    libecap::MyHost().closeDebug(os);
  }
}

// ---- Configuration --------------------------------------------------------

bool on_off(const std::string &name, const std::string &v) {
  if (!strcasecmp(v.c_str(), "on") || !strcasecmp(v.c_str(), "yes") || v == "1" ||
      !strcasecmp(v.c_str(), "true"))
    return true;
  if (!strcasecmp(v.c_str(), "off") || !strcasecmp(v.c_str(), "no") || v == "0" ||
      !strcasecmp(v.c_str(), "false"))
    return false;
  throw libecap::TextException("tarnwick: " + name + " takes on or off, not " + v);
}

long size_value(const std::string &name, const std::string &v) {
  char *end = nullptr;
  long n = strtol(v.c_str(), &end, 10);
  if (end == v.c_str() || n <= 0) throw libecap::TextException("tarnwick: bad " + name + ": " + v);
  if (*end == 'k' || *end == 'K') n *= 1024, ++end;
  else if (*end == 'm' || *end == 'M') n *= 1024 * 1024, ++end;
  if (*end) throw libecap::TextException("tarnwick: bad " + name + ": " + v);
  return n;
}

// The adapter's own parameters, besides the directives.
struct adapter_params {
  int threads = 4;             // Threads
  std::string image_program;   // ImageWorker
  int image_workers = 0;       // ImageWorkers
  long image_timeout_ms = 10000;  // ImageTimeout (seconds)
};

class ConfigVisitor : public libecap::NamedValueVisitor {
 public:
  ConfigVisitor(adaptation_config *config, adapter_params *params)
      : config_(config), params_(params) {}
  void visit(const libecap::Name &name, const libecap::Area &value) override {
    std::string n = name.image(), v = value.toString();
    const char *c = n.c_str();
    if (!strcasecmp(c, "RewriteLinks")) config_->rewrite_links = on_off(n, v);
    else if (!strcasecmp(c, "GifToBmp")) config_->gif_to_bmp = on_off(n, v);
    else if (!strcasecmp(c, "Images")) {
      if (!parse_images_directive(v.c_str(), &config_->image_responses, &config_->images))
        throw libecap::TextException("tarnwick: Images takes convert, keep or drop (or on, off)");
    }
    else if (!strcasecmp(c, "ImageAlt")) config_->image_alt = on_off(n, v);
    else if (!strcasecmp(c, "Pictographs")) {
      if (!strcasecmp(v.c_str(), "text")) config_->pictographs = TARNWICK_PICTOGRAPHS_TEXT;
      else if (!strcasecmp(v.c_str(), "icons")) config_->pictographs = TARNWICK_PICTOGRAPHS_ICONS;
      else throw libecap::TextException("tarnwick: Pictographs takes text or icons");
    } else if (!strcasecmp(c, "EmojiFile")) config_->emoji_file = v;
    else if (!strcasecmp(c, "MaxBodySize")) config_->max_body_size = size_value(n, v);
    else if (!strcasecmp(c, "Timeout")) config_->timeout_ms = size_value(n, v) * 1000;
    else if (!strcasecmp(c, "Threads")) params_->threads = (int)size_value(n, v);
    else if (!strcasecmp(c, "ImageWorker")) params_->image_program = v;
    else if (!strcasecmp(c, "ImageWorkers")) params_->image_workers = (int)size_value(n, v);
    else if (!strcasecmp(c, "ImageTimeout")) params_->image_timeout_ms = size_value(n, v) * 1000;
    else if (!strcasecmp(c, "MaxDeck")) {
      if (!parse_max_deck_directive(v.c_str(), &config_->max_deck))
        throw libecap::TextException("tarnwick: MaxDeck takes off or a number of bytes from " +
                                     std::to_string(kSmallestDeckLimit) + " to " +
                                     std::to_string(kLargestDeckLimit));
    }
    // Squid's own parameters (uri, bypass, ...) come here too: ignored.
  }

 private:
  adaptation_config *config_;
  adapter_params *params_;
};

void Service::configure(const libecap::Options &cfg) {
  config_ = adaptation_config();
  adapter_params params;
  ConfigVisitor visitor(&config_, &params);
  cfg.visitEachOption(visitor);
  threads_ = params.threads;
  image_program_ = params.image_program;
  image_workers_count_ = params.image_workers;
  image_timeout_ms_ = params.image_timeout_ms;
  std::string note;
  config_.image_responses = image_prepare(config_.image_responses, &note);
  if (!note.empty()) log_line(note);
  // A converter made now tells at once whether the options work.
  tarnwick_options options;
  const char *emoji_file;
  adaptation_options(config_, &options, &emoji_file);
  tarnwick_converter *probe = tarnwick_converter_new(&options);
  if (!probe)
    log_line("the converter cannot be made (EmojiFile " +
             (config_.emoji_file.empty() ? std::string("built-in") : config_.emoji_file) +
             "): " + strerror(errno));
  tarnwick_converter_free(probe);
  // Whether cache.log takes the converter's messages, as Squid's
  // debug_options are now (a reconfiguration looks again).
  converter_logs_ = false;
  if (std::ostream *os = libecap::MyHost().openDebug(kConverterVerbosity())) {
    *os << "tarnwick: the converter's messages go to this log";
    libecap::MyHost().closeDebug(os);
    converter_logs_ = true;
  }
}

// ---- Waking transactions ----------------------------------------------------

void Service::resume() {
  for (const std::shared_ptr<Job> &job : pool_.take_done())
    if (Xaction *x = job->owner) x->wake();
  // Time limits are in milliseconds: looked at once a millisecond (Squid
  // turns its loop many times a millisecond under load).
  long long now = page_adaptation::now_ms();
  if (now == timed_at_ || live_.empty()) return;
  timed_at_ = now;
  std::vector<Xaction *> waiting(live_.begin(), live_.end());
  for (Xaction *x : waiting) x->check_time(now);
}

void Service::suspend(timeval &timeout) {
  ++turn_;
  // The pages queued in this turn of Squid's loop go to the workers now.
  pool_.wake();
  long long wait_ms = (long long)timeout.tv_sec * 1000 + timeout.tv_usec / 1000;
  // A worker's answer is looked for every millisecond while one works.
  if (pool_.busy()) wait_ms = 1;
  long long now = page_adaptation::now_ms();
  for (Xaction *x : live_)
    if (x->waiting()) wait_ms = std::min(wait_ms, x->time_left(now) + 1);
  timeout.tv_sec = wait_ms / 1000;
  timeout.tv_usec = (wait_ms % 1000) * 1000;
}

Service::MadeXactionPointer Service::makeXaction(libecap::host::Xaction *hostx) {
  return MadeXactionPointer(new Xaction(this, hostx));
}

// ---- One response -------------------------------------------------------------

std::string header_value(const libecap::Message &m, const char *name) {
  return m.header().value(libecap::Name(name)).toString();
}

// Replaces the entity headers of adapted with the page's deck's (or the
// image's BMP's).
void adapted_headers(libecap::Message &adapted, const page_adaptation &page) {
  size_t removed_count, added_count;
  const char *const *removed = page.removed_headers(&removed_count);
  const char *const *added = page.added_headers(&added_count);
  for (size_t i = 0; i < removed_count; ++i)
    adapted.header().removeAny(libecap::Name(removed[i]));
  for (size_t i = 0; i < added_count; ++i) {
    std::string h = added[i];
    size_t colon = h.find(':');
    adapted.header().add(libecap::Name(h.substr(0, colon)),
                         libecap::Area::FromTempString(h.substr(colon + 2)));
  }
}

void Xaction::start() {
  libecap::Message &virgin = hostx_->virgin();
  const libecap::Message &cause = hostx_->cause();
  response_head head;
  if (const auto *line = dynamic_cast<const libecap::StatusLine *>(&virgin.firstLine()))
    head.status = line->statusCode();
  if (const auto *req = dynamic_cast<const libecap::RequestLine *>(&cause.firstLine())) {
    head.head_request = req->method() == libecap::methodHead;
    head.url = req->uri().toString();
  }
  head.content_type = header_value(virgin, "Content-Type");
  head.content_encoding = header_value(virgin, "Content-Encoding");
  // What a handset says of its screen, for an image's BMP.
  head.screen_pixels = header_value(cause, "x-up-devcap-screenpixels");
  head.screen_depth = header_value(cause, "x-up-devcap-screendepth");
  head.max_pdu = header_value(cause, "x-up-devcap-max-pdu");
  head.part = header_value(cause, kPartHeader);
  std::string length = header_value(virgin, "Content-Length");
  head.content_length = length.empty() ? -1 : atoll(length.c_str());
  if (!virgin.body()) head.content_length = 0;
  verdict v;
  try {
    v = job_->page.start(service_->config(), head, page_adaptation::now_ms());
  } catch (...) {
    job_->page.fail_no_memory();
    v = verdict::reject;
  }
  switch (v) {
    case verdict::pass: hostx_->useVirgin(); return;
    case verdict::head: {
      if (virgin.body()) hostx_->vbDiscard();
      libecap::shared_ptr<libecap::Message> adapted = virgin.clone();
      adapted_headers(*adapted, job_->page);
      answered_ = true;
      hostx_->useAdapted(adapted);
      return;
    }
    case verdict::reject:
      if (virgin.body()) hostx_->vbDiscard();
      answer_if_ready();
      return;
    case verdict::convert:
      if (!virgin.body()) {
        noteVbContentDone(true);
        return;
      }
      service_->live().insert(this);
      service_->page_begun();
      job_->owner = this;
      making_vb_ = true;
      hostx_->vbMake();
      return;
  }
}

void Xaction::stop_virgin_body() {
  if (!making_vb_ || !hostx_) return;
  making_vb_ = false;
  // Squid drops what still comes of the body itself.
  hostx_->vbStopMaking();
}

void Xaction::noteVbContentAvailable() {
  // Only while the body is wanted: the deck not made yet, the page not
  // with a worker (both stop the virgin body).
  if (!hostx_ || !making_vb_) return;
  const libecap::Area area = hostx_->vbContent(0, libecap::nsize);
  bool was_ready = job_->page.ready();
  try {
    job_->page.take(area.start, area.size, page_adaptation::now_ms());
  } catch (...) {
    job_->page.fail_no_memory();
  }
  // Taken out of Squid at once, kept or dropped, before an early deck
  // stops the body.
  hostx_->vbContentShift(area.size);
  if (!was_ready && job_->page.ready()) answer_if_ready();
}

void Xaction::noteVbContentDone(bool at_end) {
  stop_virgin_body();
  if (!hostx_ || answered_ || converting_) return;
  // A page the origin broke off (at_end false) is converted as far as it
  // came, as the console converts a cut file: the handset gets a deck
  // either way.
  (void)at_end;
  if (job_->page.ready() || job_->page.check_time(page_adaptation::now_ms())) {
    answer_if_ready();
    return;
  }
  // (Never an image: it goes to an image worker, which Squid's main thread
  // does not wait for.)
  if (!job_->page.image() && job_->page.received() <= kInlinePageBytes && service_->alone()) {
    service_->convert_inline(*job_);
    answer_if_ready();
    return;
  }
  converting_ = true;
  job_->owner = this;
  service_->pool().submit(job_);
}

void Xaction::answer_if_ready() {
  if (!hostx_ || answered_) return;
  if (converting_) {
    // Woken by the service: the worker is done with the job.
    converting_ = false;
  }
  if (!job_->page.ready()) return;
  service_->live().erase(this);
  const page_adaptation &page = job_->page;
  if (page.has_log()) log_line(page.log_text() + " (" + "eCAP)");
  if (!job_->messages.empty()) log_messages(page.url(), job_->messages);
  libecap::shared_ptr<libecap::Message> adapted = hostx_->virgin().clone();
  adapted_headers(*adapted, page);
  adapted->header().add(libecap::headerContentLength,
                        libecap::Area::FromTempString(std::to_string(page.deck().size())));
  if (!adapted->body()) adapted->addBody();
  answered_ = true;
  // An error deck made before the page's end (too large, too slow): the
  // rest of the page is not wanted.
  stop_virgin_body();
  if (hostx_) hostx_->useAdapted(adapted);
}

// ---- A handset's request for a part -------------------------------------------

// The request's adaptation: a request for a part loses the tarnwick-part
// parameter and gets X-Tarnwick-Part (one the handset sent itself is
// dropped); any other request, and one with a body (the next-part links
// are GETs), goes on as it came.
class PartsXaction : public libecap::adapter::Xaction {
 public:
  explicit PartsXaction(libecap::host::Xaction *hostx) : hostx_(hostx) {}
  void start() override {
    libecap::Message &virgin = hostx_->virgin();
    const auto *line = dynamic_cast<const libecap::RequestLine *>(&virgin.firstLine());
    const libecap::Name part_header(kPartHeader);
    std::string uri = line ? line->uri().toString() : std::string();
    long part = 0;
    bool had = line && strip_part_parameter(&uri, &part);
    if (virgin.body() || (!had && !virgin.header().hasAny(part_header))) {
      hostx_->useVirgin();
      return;
    }
    libecap::shared_ptr<libecap::Message> adapted = virgin.clone();
    adapted->header().removeAny(part_header);
    if (had) {
      if (auto *l = dynamic_cast<libecap::RequestLine *>(&adapted->firstLine()))
        l->uri(libecap::Area::FromTempString(uri));
      adapted->header().add(part_header,
                            libecap::Area::FromTempString(std::to_string(part > 0 ? part : 1)));
    }
    hostx_->useAdapted(adapted);
  }
  void stop() override { hostx_ = nullptr; }
  // The request has no body: nothing is ever asked of these.
  void abDiscard() override {}
  void abMake() override {}
  void abMakeMore() override {}
  void abStopMaking() override {}
  libecap::Area abContent(libecap::size_type, libecap::size_type) override { return libecap::Area(); }
  void abContentShift(libecap::size_type) override {}
  void noteVbContentDone(bool) override {}
  void noteVbContentAvailable() override {}
  const libecap::Area option(const libecap::Name &) const override { return libecap::Area(); }
  void visitEachOption(libecap::NamedValueVisitor &) const override {}

 private:
  libecap::host::Xaction *hostx_;
};

class PartsService : public libecap::adapter::Service {
 public:
  std::string uri() const override { return "ecap://tarnwick.invalid/hdml-parts"; }
  std::string tag() const override { return "1"; }
  void describe(std::ostream &os) const override {
    os << "tarnwick: handsets' requests for a part of a deck's chain";
  }
  void configure(const libecap::Options &) override {}
  void reconfigure(const libecap::Options &) override {}
  void start() override {}
  void stop() override {}
  void retire() override {}
  bool wantsUrl(const char *) const override { return true; }
  MadeXactionPointer makeXaction(libecap::host::Xaction *hostx) override {
    return MadeXactionPointer(new PartsXaction(hostx));
  }
};

const bool registered = libecap::RegisterVersionedService(new Service);
const bool parts_registered = libecap::RegisterVersionedService(new PartsService);

}  // namespace
