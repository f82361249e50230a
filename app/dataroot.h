// The data root: the one folder below which the program reads and writes
// everything (settings file, Photos, Styles1..7, User, Styles6b, Gallery,
// Preview). Stored names ("Photos/Mold.JPG", "n.PNG") are found without
// regard to case.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace hair {

// The environment variable that names the data root.
inline constexpr const char* kDataRootVariable = "HAIR_DATA_ROOT";
// The settings file's name below the data root.
inline constexpr const char* kSettingsFileName = "px2012.ini";

// The seven type folders, in the order of the type list.
inline const std::vector<std::string> kStyleTypes = {"Short and Light", "Short and Dark", "Medium and Light",
                                                     "Medium and Dark", "Long and Light", "Long and Dark",
                                                     "For Men"};
// The names and face texts of the type buttons, in the type list's order.
inline constexpr const char* kTypeButtonNames[7] = {"BTCC", "BTCE", "BTMC", "BTME", "BTLC", "BTLE", "BTFM"};
inline constexpr const char* kTypeButtonCaptions[7] = {"SL", "SD", "ML", "MD", "LL", "LD", "M"};
// The style collections: "Styles1".."Styles7" and "User".
std::vector<std::string> StyleCollections();

// Whether Folder holds the program's data (its settings file or its first
// style collection, by any case).
bool HoldsProgramData(const std::string& Folder);

// Where the data lives: EnvValue when given and not empty; else ExeDir when
// it holds the data; else the per-user folder UserDataHome + "/hairsalon".
// The result ends with "/".
std::string ResolveDataRoot(const char* EnvValue, const std::string& ExeDir, const std::string& UserDataHome);
// The per-user data home: $XDG_DATA_HOME, else $HOME/.local/share.
std::string UserDataHome();

// Creates what is missing of the data tree below Root: the root itself,
// Photos, Gallery, Preview, every collection with its seven type folders and
// Styles6b with its type folders. A folder that exists under another case
// is used as it is. A folder that exists but belongs to another user, or
// that every user may write, is refused (EInOutError naming it). Returns the
// folders created.
std::vector<std::string> SeedDataRoot(const std::string& Root);

// Root + Relative ("/"-separated), with each existing name spelt as on disk;
// names that do not exist keep the spelling given.
std::string DataPath(const std::string& Root, const std::string& Relative);

}  // namespace hair

namespace hair {

// The data root the program runs on (set once by the program's start-up, or
// by a test before it creates the windows); "" until set.
const std::string& ProgramDataRoot();
void SetProgramDataRoot(const std::string& Root);

}  // namespace hair
