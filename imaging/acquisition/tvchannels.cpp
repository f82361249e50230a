// Channel plans: each a list of runs of channels with evenly spaced vision
// carriers (frequencies in kHz).
#include "imaging/acquisition/tvchannels.h"

#include <array>
#include <cctype>
#include <cstdlib>
#include <vector>

namespace ie {

namespace {

// Channels First..Last, the first at Carrier kHz, each Step kHz above the
// one before.
struct TRun {
  // Both ends count as channels of the run, so a run of one channel has First equal to Last and
  // its Step is never used.
  int32_t First, Last;
  // Channel 9 of the run {7, 13, 175250, 6000} lies at 175250 + 2 * 6000 = 187250 kHz.
  int64_t Carrier, Step;
};

// The tables are function-local statics, so the returned reference stays valid after the call.
// Within a plan no channel number falls in two runs, which lets the lookups stop at the first
// match.
const std::vector<TRun>& Runs(TIETVChannelPlan Plan) {
  // North America (FCC): 2-4, 5-6, 7-13 (VHF), 14-83 (UHF).
  static const std::vector<TRun> northAmerica = {
      {2, 4, 55250, 6000}, {5, 6, 77250, 6000}, {7, 13, 175250, 6000}, {14, 83, 471250, 6000}};
  // Japan: 1-3, 4-7, 8-12 (VHF), 13-62 (UHF).
  static const std::vector<TRun> japan = {
      {1, 3, 91250, 6000}, {4, 7, 171250, 6000}, {8, 12, 193250, 6000}, {13, 62, 471250, 6000}};
  // CCIR: E2-E4 (band I), E5-E12 (band III), E21-E69 (UHF, 8 MHz).
  static const std::vector<TRun> westernEurope = {
      {2, 4, 48250, 7000}, {5, 12, 175250, 7000}, {21, 69, 471250, 8000}};
  // OIRT: R1, R2, R3-R5, R6-R12, and the same UHF channels.
  static const std::vector<TRun> easternEurope = {{1, 1, 49750, 0},      {2, 2, 59250, 0},
                                                  {3, 5, 77250, 8000},   {6, 12, 175250, 8000},
                                                  {21, 69, 471250, 8000}};
  // China: 1-3, 4-5, 6-12 (VHF), 13-24 and 25-68 (UHF).
  static const std::vector<TRun> china = {{1, 3, 49750, 8000},    {4, 5, 77250, 8000},    {6, 12, 168250, 8000},
                                          {13, 24, 471250, 8000}, {25, 68, 607250, 8000}};
  static const std::vector<TRun> uhfEurope = {{21, 69, 471250, 8000}};
  switch (Plan) {
    case ietpNorthAmerica: return northAmerica;
    case ietpJapan: return japan;
    case ietpEasternEurope: return easternEurope;
    case ietpChina: return china;
    case ietpUHFEurope: return uhfEurope;
    // Takes ietpWesternEurope as well as a value outside the enumeration.
    default: return westernEurope;
  }
}

}  // namespace

TIETVChannelPlan IETVChannelPlanOfCountry(const std::string& Country) {
  std::string c;
  for (char ch : Country) c += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  static const struct {
    const char* countries;
    TIETVChannelPlan plan;
  } map[] = {
      {"US CA MX KR TW PH BS BZ BO CL CO CR CU DO EC SV GT HN JM NI PA PE PR VE", ietpNorthAmerica},
      {"JP", ietpJapan},
      {"RU BY UA PL CZ SK HU BG RO LT LV EE MD KZ GE AM AZ", ietpEasternEurope},
      {"CN", ietpChina},
      {"GB IE FR IT", ietpUHFEurope},
  };
  // Codes of another length skip the search. The step is 3 over a pair and its space, and 2 at the
  // last pair, where p[2] is the terminator, so p stays on pair starts and stops at the end.
  if (c.size() == 2)
    for (const auto& m : map)
      for (const char* p = m.countries; *p; p += p[2] ? 3 : 2)
        if (p[0] == c[0] && p[1] == c[1]) return m.plan;
  return ietpWesternEurope;
}

std::string IETVCountryOfLocale() {
  for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* v = std::getenv(var);
    // An empty variable counts as unset. The first one with text decides alone: LC_ALL=C gives ""
    // even when LANG is de_DE.UTF-8.
    if (!v || !*v) continue;
    // language_TERRITORY.codeset@modifier
    const std::string s = v;
    const size_t us = s.find('_');
    // Two characters must follow the underscore: "de_D" has us = 2 and size 4, and 5 > 4 gives "".
    if (us == std::string::npos || us + 3 > s.size()) return {};
    std::string c = s.substr(us + 1, 2);
    // Turns away numeric regions such as the one in "es_419".
    if (!std::isalpha(static_cast<unsigned char>(c[0])) || !std::isalpha(static_cast<unsigned char>(c[1]))) return {};
    for (char& ch : c) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return c;
  }
  return {};
}

int64_t IETVChannelFrequency(TIETVChannelPlan Plan, int32_t Channel) {
  for (const TRun& r : Runs(Plan))
    if (Channel >= r.First && Channel <= r.Last) return (r.Carrier + r.Step * (Channel - r.First)) * 1000;
  return 0;
}

int32_t IETVChannelOfFrequency(TIETVChannelPlan Plan, int64_t Hz) {
  for (const TRun& r : Runs(Plan))
    for (int32_t ch = r.First; ch <= r.Last; ++ch) {
      // The same formula as in IETVChannelFrequency, so a frequency from there leads back to its
      // channel.
      const int64_t f = (r.Carrier + r.Step * (ch - r.First)) * 1000;
      // Both bounds are exclusive. Carriers within a plan lie at least 4 MHz apart, so the windows
      // cannot overlap: in the North American plan 471.9 MHz gives channel 14, while 472.25 MHz
      // gives 0.
      if (Hz > f - 1000000 && Hz < f + 1000000) return ch;
    }
  return 0;
}

}  // namespace ie
