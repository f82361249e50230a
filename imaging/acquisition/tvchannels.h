// Analog television channel numbers and the frequencies they stand for: the
// broadcast channel plans of the countries (public standards), by country.
// A tuner is set by frequency; the component's channel numbers go through
// the plan of the user's country.
#pragma once

#include <cstdint>
#include <string>

namespace ie {

// The channel plan of a country, by its two-letter code ("US", "DE"; any
// case). Unknown countries use the western European plan.
enum TIETVChannelPlan : uint8_t {
  ietpNorthAmerica,   // NTSC M, 6 MHz: US, Canada, Mexico, Korea, ...
  ietpJapan,          // NTSC M-J
  ietpWesternEurope,  // CCIR B/G: E2-E12, E21-E69
  ietpEasternEurope,  // OIRT D/K: R1-R12, E21-E69
  ietpChina,          // D/K, China's own VHF and UHF numbering
  ietpUHFEurope       // UHF only, E21-E69 (Great Britain, Ireland, France, Italy)
};
TIETVChannelPlan IETVChannelPlanOfCountry(const std::string& Country);
// The country of the user's locale (LC_ALL, LC_CTYPE, LANG: "de_DE.UTF-8"
// gives "DE"); "" when none names one.
std::string IETVCountryOfLocale();

// The vision carrier of Channel in Plan, in Hz; 0 when the plan has no such
// channel.
int64_t IETVChannelFrequency(TIETVChannelPlan Plan, int32_t Channel);
// The channel of Plan whose vision carrier lies within 1 MHz of Hz; 0 when
// none does.
int32_t IETVChannelOfFrequency(TIETVChannelPlan Plan, int64_t Hz);

}  // namespace ie
