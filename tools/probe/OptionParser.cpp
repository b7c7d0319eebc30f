// By hand rather than getopt_long: getopt_long takes abbreviations of long
// options ("--host" for --hostname) and prints its own messages, and the probe
// keeps the options, messages and help text its users' configurations rely on.
#include "tools/probe/OptionParser.h"

#include <algorithm>

namespace {

// Matches command-line arguments against a table of registered options and lays out the help text
// from the same table. add() returns an index that serves as the handle for both the option and
// its list of values, so options are added before parse() runs. parse() cuts each argument into
// names, registerName() sorts them into known and unknown, and takeValue() stores what follows.
// The queries then read these lists; parse() appends to them without clearing, so a second call
// adds to the first one's results.
bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Length of the UTF-8 character at text[i] (1 for a stray byte).
size_t characterLength(const std::string& text, size_t i) {
  size_t n = 1;
  // Continuation bytes have the form 10xxxxxx, so "é" (C3 A9) counts as 2 and an unknown letter is
  // reported whole, not as half a character.
  while (i + n < text.size() && (uint8_t(text[i + n]) & 0xC0) == 0x80)
    ++n;
  return (uint8_t(text[i]) & 0x80) ? n : 1;
}

std::string leftJustified(const std::string& text, size_t width) {
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

// One entry of the help: the names column, then the description broken at blanks
// (or hard at the width when a word does not fit) and at line feeds; a names
// column wider than its width runs on over the next lines.
std::string wrapText(const std::string& names, size_t nameWidth, const std::string& description) {
  size_t nameIndex = 0;
  // Hands out the names column piece by piece, one per output line. Once the names are used up it
  // returns an empty string, which is padded to blanks; the min keeps substr from throwing.
  const auto nextNameSection = [&] {
    std::string section = names.substr(std::min(nameIndex, names.size()), nameWidth);
    nameIndex += section.size();
    return section;
  };
  std::string text;
  // The indent of 2, the names column and one separating blank come off the 79 columns: a
  // nameWidth of 20 leaves 56 for the description.
  const long max = 79 - long(2 + nameWidth + 1);
  const long length = long(description.size());
  long lineStart = 0;
  long lastBreakable = -1;
  long x = 0;
  for (long i = 0; i < length; ++i) {
    ++x;
    const char c = description[size_t(i)];
    if (isSpace(c))
      lastBreakable = i;
    long breakAt = -1;
    long nextLineStart = -1;
    // The word that ran over moves to the next line whole, and the blank before it is dropped.
    if (x > max && lastBreakable != -1) {
      breakAt = lastBreakable;
      nextLineStart = lastBreakable + 1;
    } else if ((x > max - 1 && lastBreakable == -1) || i == length - 1) {
      breakAt = i + 1;
      nextLineStart = breakAt;
    } else if (c == '\n') {
      breakAt = i;
      nextLineStart = i + 1;
    }
    if (breakAt != -1) {
      text += "  " + leftJustified(nextNameSection(), nameWidth) + ' ';
      text += description.substr(size_t(lineStart), size_t(breakAt - lineStart)) + '\n';
      x = 0;
      lastBreakable = -1;
      lineStart = nextLineStart;
      if (lineStart < length && isSpace(description[size_t(lineStart)]))
        ++lineStart;  // no line starts with a blank
      i = lineStart;
    }
  }
  // Names still left when the description has ended, or all of them when it is empty. nameWidth
  // must be at least 1 or this would not end; helpText() passes no less.
  while (nameIndex < names.size())
    text += "  " + nextNameSection() + '\n';
  return text;
}

}  // namespace

int OptionParser::add(std::vector<std::string> names, std::string description,
                      std::string valueName, std::string defaultValue) {
  m_options.push_back(
      {std::move(names), std::move(description), std::move(valueName), std::move(defaultValue)});
  // Keeps m_values as long as m_options, since one handle indexes both.
  m_values.emplace_back();
  return int(m_options.size()) - 1;
}

void OptionParser::addPositional(std::string name, std::string description, std::string syntax) {
  m_positionals.push_back({std::move(name), std::move(description), std::move(syntax)});
}

int OptionParser::find(const std::string& name) const {
  for (size_t i = 0; i < m_options.size(); ++i)
    for (const std::string& n : m_options[i].names)
      if (n == name)
        return int(i);
  return -1;
}

// Only known names enter m_namesGiven; an unknown one is kept for errorText() and parsing goes on,
// so that one message can list them all.
bool OptionParser::registerName(const std::string& name) {
  if (find(name) < 0) {
    m_unknown.push_back(name);
    return false;
  }
  m_namesGiven.push_back(name);
  return true;
}

bool OptionParser::takeValue(const std::string& name, const std::string& argument, size_t& next,
                             const std::vector<std::string>& args) {
  const int option = find(name);
  if (option < 0)
    return true;  // already counted as unknown
  const size_t assign = argument.find('=');
  if (!m_options[size_t(option)].valueName.empty()) {
    if (assign != std::string::npos) {
      m_values[size_t(option)].push_back(argument.substr(assign + 1));
    } else if (next + 1 < args.size()) {
      // next is parse()'s own loop index, so moving it on keeps the value from being read again as
      // an option or a positional argument.
      m_values[size_t(option)].push_back(args[++next]);
    } else {
      m_error = "Missing value after '" + argument + "'.";
      ++next;
      return false;
    }
  } else if (assign != std::string::npos) {
    // A switch takes no value: "--verbose=1" is reported as "Unexpected value after '--verbose'."
    m_error = "Unexpected value after '" + argument.substr(0, assign) + "'.";
    return false;
  }
  return true;
}

bool OptionParser::parse(const std::vector<std::string>& args) {
  bool ok = true;
  bool onlyPositional = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& argument = args[i];
    if (onlyPositional) {
      m_positional.push_back(argument);
    } else if (argument.rfind("--", 0) == 0) {
      if (argument.size() == 2) {
        onlyPositional = true;
        continue;
      }
      // For "--port=80" the "=" is at 6, so 4 characters are taken: "port". Without an "=" the
      // count is huge and substr stops at the end of the word.
      const std::string name = argument.substr(2, argument.find('=') - 2);
      // An unknown name skips takeValue(), so in "--bogus 5" the 5 is left to become a positional
      // argument.
      if (!registerName(name) || !takeValue(name, argument, i, args))
        ok = false;
    } else if (argument.size() > 1 && argument[0] == '-') {
      // Letters run together; one that takes a value takes the rest of the word.
      std::string name;
      bool valueFound = false;
      for (size_t pos = 1; pos < argument.size();) {
        const size_t length = characterLength(argument, pos);
        name = argument.substr(pos, length);
        pos += length;
        if (!registerName(name)) {
          ok = false;
          continue;
        }
        if (!m_options[size_t(find(name))].valueName.empty()) {
          // "-t5" and "-t=5" both store "5". With nothing left in the word, as in "-vt 5", the
          // loop ends and takeValue() below fetches the next argument.
          if (pos < argument.size()) {
            if (argument[pos] == '=')
              ++pos;
            m_values[size_t(find(name))].push_back(argument.substr(pos));
            valueFound = true;
          }
          break;
        }
        // Leaves the loop with the switch still in name, so that for "-v=1" takeValue() finds the
        // "=" and reports the unexpected value.
        if (pos < argument.size() && argument[pos] == '=')
          break;
      }
      // Skipped when the word held its own value, or the next argument would be taken as a second
      // one.
      if (!valueFound && !takeValue(name, argument, i, args))
        ok = false;
    } else {
      // A lone "-" lands here too, being too short for the branch above.
      m_positional.push_back(argument);
    }
  }
  if (!m_unknown.empty())
    ok = false;
  return ok;
}

// An error about a value takes precedence over unknown names; the text is empty when neither
// occurred.
std::string OptionParser::errorText() const {
  if (!m_error.empty())
    return m_error;
  if (m_unknown.size() == 1)
    return "Unknown option '" + m_unknown.front() + "'.";
  if (m_unknown.size() > 1) {
    std::string text = "Unknown options: ";
    for (size_t i = 0; i < m_unknown.size(); ++i)
      text += (i ? ", " : "") + m_unknown[i];
    return text + ".";
  }
  return {};
}

bool OptionParser::isSet(int option) const {
  // Compares handles rather than names, so -v and --verbose count as the same option. A default
  // value does not make an option set.
  return std::any_of(m_namesGiven.begin(), m_namesGiven.end(),
                     [&](const std::string& name) { return find(name) == option; });
}

std::string OptionParser::value(int option) const {
  const std::vector<std::string>& given = m_values[size_t(option)];
  return given.empty() ? m_options[size_t(option)].defaultValue : given.back();
}

std::vector<std::string> OptionParser::values(int option) const {
  const std::vector<std::string>& given = m_values[size_t(option)];
  if (!given.empty())
    return given;
  const std::string& fallback = m_options[size_t(option)].defaultValue;
  // An empty default means no values at all here, while value() returns it as an empty string.
  return fallback.empty() ? std::vector<std::string>{} : std::vector<std::string>{fallback};
}

std::string OptionParser::helpText(const std::string& program) const {
  std::string text = "Usage: " + program + " [options]";
  for (const Positional& p : m_positionals)
    text += ' ' + p.syntax;
  text += '\n' + m_description + "\n\nOptions:\n";
  std::vector<std::string> columns;
  size_t widest = 0;
  for (const Option& option : m_options) {
    std::string names;
    for (const std::string& name : option.names)
      names += (names.empty() ? "" : ", ") + std::string(name.size() == 1 ? "-" : "--") + name;
    if (!option.valueName.empty())
      names += " <" + option.valueName + '>';
    widest = std::max(widest, names.size());
    columns.push_back(names);
  }
  // The widest entry must be known before the first is wrapped, hence the separate loop above. A
  // widest of 24 gives 25; beyond 50 the names run on over further lines.
  const size_t nameWidth = std::min<size_t>(50, widest + 1);
  for (size_t i = 0; i < m_options.size(); ++i)
    text += wrapText(columns[i], nameWidth, m_options[i].description);
  if (!m_positionals.empty()) {
    text += "\nArguments:\n";
    // Uses the options' width so that both lists line up.
    for (const Positional& p : m_positionals)
      text += wrapText(p.name, nameWidth, p.description);
  }
  return text;
}
