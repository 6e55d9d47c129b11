// SPDX-License-Identifier: Apache-2.0
// The grammar's automaton and the parse stack limit.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "run_util.h"

namespace {

// Default reductions and error recovery rely on the exact LALR(1) automaton.
TEST(Parse, AutomatonHas335StatesAndNoConflicts) {
  std::string report = read_file(PARSE_REPORT);
  ASSERT_FALSE(report.empty()) << PARSE_REPORT;
  size_t states = 0;
  for (size_t at = report.find("\nState "); at != std::string::npos;
       at = report.find("\nState ", at + 1)) {
    states++;
  }
  EXPECT_EQ(335u, states);
  EXPECT_EQ(std::string::npos, report.find("conflict"));
}

// Every piece of a quoted value holds one stack entry until its closing quote.
TEST(Parse, LongQuotedValueOverflowsTheStack) {
  std::string pieces;
  for (int i = 0; i < 10000; i++) pieces += "x\n";
  RunResult r = run_tarnwick("", "<a href='" + pieces + "'>z</a>");
  EXPECT_EQ("", r.out);
  EXPECT_TRUE(std::regex_match(r.err, std::regex("warning: input HTML is over 1500bytes.\n"
                                                         "yyerror\\(\\): line [0-9]+: parser stack overflow\n")))
      << r.err;
  EXPECT_EQ(1, r.status);
}

TEST(Parse, QuotedValueBelowTheStackLimitConverts) {
  std::string pieces;
  for (int i = 0; i < 4000; i++) pieces += "x\n";
  RunResult r = run_tarnwick("", "<a href='" + pieces + "'>z</a>");
  EXPECT_NE(std::string::npos, r.out.find("<a task=gosub dest='x'>z</a>"));
  EXPECT_EQ("warning: input HTML is over 1500bytes.\n", r.err);
  EXPECT_EQ(0, r.status);
}

}  // namespace
