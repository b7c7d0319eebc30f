// A command-line parser with the rules the probe's options have always had:
// "-vv" is -v twice and "-t5" is -t 5, "--name=value" and "--name value" alike,
// "--" ends the options, an option's value is the next argument whatever it looks
// like, and one help text lays out the options and their descriptions.
#pragma once

#include <string>
#include <vector>

class OptionParser {
public:
  explicit OptionParser(std::string description) : m_description(std::move(description)) {}

  // The option's handle for the queries below; names without dashes ("v" is -v,
  // "verbose" --verbose); no valueName: a switch without a value.
  int add(std::vector<std::string> names, std::string description, std::string valueName = {},
          std::string defaultValue = {});
  void addPositional(std::string name, std::string description, std::string syntax);

  // Reads the arguments after the program's name; false with errorText() set.
  bool parse(const std::vector<std::string>& args);
  std::string errorText() const;

  bool isSet(int option) const;
  // The last value given, or the default.
  std::string value(int option) const;
  // Every value given in order, or the default alone.
  std::vector<std::string> values(int option) const;
  // Names as given, once for each time, in order ("v" twice for -vv).
  const std::vector<std::string>& namesGiven() const { return m_namesGiven; }
  const std::vector<std::string>& positional() const { return m_positional; }

  // Usage line, description, the options and the arguments, wrapped at 79 columns.
  std::string helpText(const std::string& program) const;

private:
  int find(const std::string& name) const;  // -1: no such option
  bool registerName(const std::string& name);
  // The value of an option given as argument, from after its "=" or from the next
  // argument; false with the error when it lacks one or has one it must not.
  bool takeValue(const std::string& name, const std::string& argument, size_t& next,
                 const std::vector<std::string>& args);

  struct Option {
    std::vector<std::string> names;
    std::string description, valueName, defaultValue;
  };
  struct Positional {
    std::string name, description, syntax;
  };
  std::string m_description;
  std::vector<Option> m_options;
  std::vector<Positional> m_positionals;
  std::vector<std::vector<std::string>> m_values;  // by option
  std::vector<std::string> m_namesGiven;
  std::vector<std::string> m_unknown;
  std::vector<std::string> m_positional;
  std::string m_error;
};
