#pragma once
// A shell command split into the words the shell would pass, each with its place in the text.
// Only what finding script paths needs is resolved: quotes, backslash escapes and the home
// folder (`~`, `$HOME`, `${HOME}`); no other variable is expanded.

#include <string>
#include <string_view>
#include <vector>

#include "json/json_locations.hpp"

namespace qv {

struct ShellWords {
  struct Word {
    // UTF-8 byte offsets of the word in the command, quotes and escapes included.
    ByteRange range;
    // Quotes removed, escapes resolved, the home folder put in.
    std::string value;
    friend bool operator==(const Word&, const Word&) = default;
  };

  std::vector<Word> words;  // in text order

  // Space, tab, line feed, ";", "|", "&", "<", ">", "(" and ")" outside quotes end a word.
  ShellWords(std::string_view text, std::string_view home);
};

}  // namespace qv
