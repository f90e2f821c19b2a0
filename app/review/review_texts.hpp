#pragma once
// The texts of the review views, and the two ways they change the case of a text, in one place.

#include <QString>

#include <string>
#include <string_view>
#include <vector>

namespace qv::ReviewTexts {

// UTF-8 text for a widget.
inline QString toQt(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The diff box: its accessible name counts the whole diff, and each line's mark is named.
QString diffLabel(int added, int removed);
inline constexpr const char* unchangedMark = "unchanged";
inline constexpr const char* addedMark = "added";
inline constexpr const char* removedMark = "removed";

inline constexpr const char* overrides = "Replaces a value that was not written by Quorvalent.";

// The drift list.
inline constexpr const char* chooseAgain = "Choose again:";

// The statusline files review.
inline constexpr const char* noLines = "No lines";
inline constexpr const char* statuslineDriftTitle = "Statusline changed outside Quorvalent";
inline constexpr const char* statuslineDriftNote =
    "Someone changed the configuration of the statusline. Nothing is written over until you have chosen for each.";
inline constexpr const char* statuslineChangesTitle = "What writing will do to the statusline";
inline constexpr const char* statuslineRemovalNote =
    "The statusline shows nothing any more, and the settings file no longer starts it. Its files are removed with "
    "the same write.";
inline constexpr const char* statuslineLeft =
    "These stay in the folder: Quorvalent did not write them, or they were changed by hand.";
inline constexpr const char* statuslineChangesNote =
    "statusLine in the settings file starts the runner, which shows what statusline.json says.";
inline constexpr const char* addRunner = "Add the runner, statusline.sh.";
inline constexpr const char* replaceRunner = "Replace statusline.sh by the runner of this version of Quorvalent.";
inline constexpr const char* statuslineDiffTitle = "statusline.json, before and after";

// The files reviews of catalog items, MCP servers and plugins.
inline constexpr const char* replaceWithOurs = "Replace with Quorvalent's";
inline constexpr const char* changedAfterWritten = "Changed after Quorvalent wrote it.";
inline constexpr const char* notWrittenByUs = "Not written by Quorvalent.";
inline constexpr const char* ownFilesNote =
    "These files hold something other than Quorvalent's text. They stay as they are unless you replace them.";
inline constexpr const char* sameCommit = "In the same commit as the settings file.";
std::string ownFilesTitle(std::string_view things);
std::string filesChangesTitle(std::string_view things);
std::string filesLeftTitle(std::string_view things);
std::string filesLeftNote(std::string_view things);
// The line of a planned file or server: "Add", "Update", "Replace" or "Remove", a space, the name.
std::string changeLine(std::string_view verb, std::string_view name);
std::string noLongerOffered(const std::vector<std::string>& names);

inline constexpr const char* ownServersTitle = "Servers of the repository's own";
inline constexpr const char* ownServersNote =
    ".mcp.json has a server of this name that Quorvalent did not write. It stays as it is unless you replace it.";
std::string serversChangedByHand(const std::vector<std::string>& names);
std::string serverMissing(std::string_view server, std::string_view parameter);
std::string serverRefused(std::string_view server, std::string_view parameter);
std::string serversLeft(const std::vector<std::string>& names);
inline constexpr const char* serversChangesTitle = "What writing will do to the MCP servers";
inline constexpr const char* serversChangesNote =
    "In the same commit as the settings file. The rest of .mcp.json stays as it is.";
inline constexpr const char* mcpDiffTitle = ".mcp.json, before and after";
inline constexpr const char* variablesTitle = "Variables each person sets";
inline constexpr const char* variablesNote =
    "The servers read these from the environment. Nobody's key is in the repository.";

std::string pluginsOwn(const std::vector<std::string>& names);
inline constexpr const char* pluginsTitle = "Plugins each person installs";
inline constexpr const char* pluginsNote =
    "Enabled in the settings file. Claude Code offers to install them when someone opens the repository.";

inline constexpr const char* offersTitle = "MCP servers the repository already has";
inline constexpr const char* offersNote =
    ".mcp.json has these servers by hand, in the form Quorvalent writes them. Taking them in saves them to the MCP "
    "tab of this repository, with the values below. The file stays as it is; the next write approves them.";
inline constexpr const char* takeIn = "Take into Quorvalent";

// Names joined by ", ", in the order given: the same words for one name and for several.
std::string joined(const std::vector<std::string>& names);

// `text` with its first character (grapheme cluster) in upper case; the rest as it is.
std::string uppercasedFirst(std::string_view text);
// Every white-space separated word with its first character in upper case and the rest in
// lower case, joined by one space.
std::string capitalizedWords(std::string_view text);

}  // namespace qv::ReviewTexts
