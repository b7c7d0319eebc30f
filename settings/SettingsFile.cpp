// The settings file: INI text in code page 1251, read once at start and replaced
// as a whole on save. SimpleIni keeps the bytes raw; text is converted here.
#include "settings/SettingsFile.h"

#include "protocol/IntText.h"
#include "protocol/Text1251.h"

#include <SimpleIni.h>

#include <QFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <string>
#include <utility>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t MaxTextLength = 2047;

// The file's form of a section, key or value: code page 1251 with control
// characters turned into blanks, so nothing written can end a line.
std::string FileText(const QString& text) {
  QByteArray bytes = toCp1251(text);
  for (char& c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 32 || u == 127)
      c = ' ';
  }
  return bytes.toStdString();
}

// The reason of a failed file operation, in the operator's language where the
// cause is a common one.
QString ReasonOf(int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
      return QStringLiteral("нет места на диске");
    case EFBIG:
      return QStringLiteral("превышен допустимый размер файла");
    case EACCES:
    case EPERM:
      return QStringLiteral("нет доступа");
    case EROFS:
      return QStringLiteral("диск доступен только для чтения");
    case ENOENT:
    case ENOTDIR:
      return QStringLiteral("папка не найдена");
    case EISDIR:
      return QStringLiteral("на месте файла находится папка");
    case EIO:
      return QStringLiteral("ошибка ввода-вывода");
    case ELOOP:
      return QStringLiteral("петля символических ссылок");
    default:
      return QString::fromLocal8Bit(strerror(error));
  }
}

// Reads a regular file whole. A path where nothing is (a dangling symbolic link
// included) is Missing; anything else that keeps the file from being read is
// Refused with the reason. A pipe or a device is refused before it is opened, so
// a strange path can neither block nor feed endless data.
SettingsFile::LoadResult ReadWholeFile(const QString& path, std::string& data, QString& reason) {
  using Result = SettingsFile::LoadResult;
  const QByteArray name = QFile::encodeName(path);
  struct stat st {};
  auto refused = [&reason](const QString& why) {
    reason = why;
    return Result::Refused;
  };
  if (stat(name.constData(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR)
      return Result::Missing;
    return refused(ReasonOf(errno));
  }
  if (S_ISDIR(st.st_mode))
    return refused(ReasonOf(EISDIR));
  if (!S_ISREG(st.st_mode))
    return refused(QStringLiteral("это не обычный файл"));
  const auto tooLarge = [&refused](qint64 size) {
    return refused(QStringLiteral("файл больше %1 МиБ: %2 байт")
                       .arg(SettingsFile::MaxFileSize >> 20)
                       .arg(size));
  };
  if (st.st_size > SettingsFile::MaxFileSize)
    return tooLarge(st.st_size);
  const int fd = open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0)
    return refused(ReasonOf(errno));
  // The path may have changed between the two looks.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return refused(QStringLiteral("это не обычный файл"));
  }
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0) {
      const int error = errno;
      close(fd);
      data.clear();
      return refused(ReasonOf(error));
    }
    if (n == 0)
      break;
    data.append(buffer, size_t(n));
    // A file that grows while it is read.
    if (qint64(data.size()) > SettingsFile::MaxFileSize) {
      close(fd);
      const qint64 size = qint64(data.size());
      data.clear();
      return tooLarge(size);
    }
  }
  close(fd);
  return Result::Read;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos)
    return ".";
  if (slash == 0)
    return "/";
  return path.substr(0, slash);
}

// Removes the temporary files "<name>.tmp<pid>-<n>" beside path whose process no
// longer runs: a save killed before its rename leaves its temporary behind, and
// nothing else would ever take it away.
void RemoveStaleTemporaries(const std::string& path) {
  const std::string prefix = path.substr(path.rfind('/') + 1) + ".tmp";
  DIR* dir = opendir(FolderOf(path).c_str());
  if (!dir)
    return;
  while (const dirent* entry = readdir(dir)) {
    const char* name = entry->d_name;
    if (std::strncmp(name, prefix.c_str(), prefix.size()) != 0)
      continue;
    const char* digits = name + prefix.size();
    if (*digits < '0' || *digits > '9')
      continue;
    char* end = nullptr;
    errno = 0;
    const long pid = std::strtol(digits, &end, 10);
    if (end == digits || *end != '-' || end[1] == '\0' || pid <= 0 || errno != 0)
      continue;
    if (std::strspn(end + 1, "0123456789") != std::strlen(end + 1))
      continue;
    if (pid == getpid() || kill(pid_t(pid), 0) == 0 || errno != ESRCH)
      continue;  // may still be saving
    unlinkat(dirfd(dir), name, 0);
  }
  closedir(dir);
}

// The path that symbolic links at path lead to, followed one by one, so that a
// save replaces the file a link points to, not the link, and creates it when the
// link dangles. Returns 0, or ELOOP for links that lead in a circle.
int FollowLinks(const std::string& path, std::string& resolved) {
  resolved = path;
  // As many links as the kernel follows in one path.
  for (int hop = 0; hop < 40; ++hop) {
    struct stat st {};
    if (lstat(resolved.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
      return 0;
    std::string link(size_t(st.st_size > 0 ? st.st_size : PATH_MAX), '\0');
    const ssize_t n = readlink(resolved.c_str(), link.data(), link.size());
    if (n <= 0)
      return 0;  // the save will report what is wrong with the path
    link.resize(size_t(n));
    resolved = link.front() == '/' ? link : FolderOf(resolved) + "/" + link;
  }
  return ELOOP;
}

// Writes content to a new file beside target, flushes it to disk and renames it
// over target, so that target is at every moment either the old or the new
// file. Returns an empty text on success, else the reason; a failure leaves no
// temporary file behind.
QString ReplaceFile(const std::string& target, const std::string& content) {
  std::string path;
  if (const int error = FollowLinks(target, path))
    return ReasonOf(error);
  struct stat st {};
  const bool exists = stat(path.c_str(), &st) == 0;
  if (!exists && errno != ENOENT)
    return ReasonOf(errno);
  if (exists) {
    if (S_ISDIR(st.st_mode))
      return ReasonOf(EISDIR);
    if (!S_ISREG(st.st_mode))
      return QStringLiteral("это не обычный файл");
    // The write bits are checked as well as access(): the superuser may write
    // anything, but a file marked read-only is meant to stay as it is.
    if ((st.st_mode & 0222) == 0 || access(path.c_str(), W_OK) != 0)
      return QStringLiteral("файл доступен только для чтения");
  }

  RemoveStaleTemporaries(path);
  static std::atomic<unsigned> serial{0};
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = path + ".tmp" + std::to_string(getpid()) + "-" + std::to_string(serial++);
    fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST)
      break;
  }
  if (fd < 0)
    return ReasonOf(errno);

  auto fail = [&](int error) {
    if (fd >= 0)
      close(fd);
    unlink(temp.c_str());
    return ReasonOf(error);
  };
  if (exists) {
    // The new file takes the place of the old one with its owner and mode.
    if (fchown(fd, st.st_uid, st.st_gid) != 0) {
      // Only the superuser can give a file away; anyone else owns the old one too.
    }
    if (fchmod(fd, st.st_mode & 07777) != 0)
      return fail(errno);
  }
  size_t done = 0;
  while (done < content.size()) {
    const ssize_t n = write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return fail(errno);
    if (n == 0)
      return fail(EIO);
    done += size_t(n);
  }
  if (fsync(fd) != 0)
    return fail(errno);
  const int closed = close(fd);
  fd = -1;
  if (closed != 0)
    return fail(errno);
  if (rename(temp.c_str(), path.c_str()) != 0)
    return fail(errno);

  // Make the rename itself durable. The new file is in place already, so a
  // folder that cannot be flushed is not reported as a failed save.
  const int dir = open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return {};
}

}  // namespace

QString settingsPathFor(const QString& executablePath) {
  const qsizetype nameStart = executablePath.lastIndexOf(u'/') + 1;
  const qsizetype dot = executablePath.lastIndexOf(u'.');
  const qsizetype stemEnd = dot >= nameStart ? dot : executablePath.size();
  return executablePath.left(stemEnd) + QStringLiteral(".ini");
}

// The file is read by SimpleIni in multi-key mode, which keeps every section
// and key with its value, every occurrence of a repeated key, the file's order
// and the comment lines ahead of a section or key. Its writer would put the
// occurrences of a repeated key together, so the file is written here from its
// entries in their own order. What does not survive a save: blank lines and
// line endings (the program writes "\n" and its own blank lines), blanks around
// "=" and at the ends of a line, lines that are no heading, key or comment, and
// the second heading of a section that appears twice (its keys join the first,
// in their order, and a comment above that heading is lost).
struct SettingsFile::Impl {
  using Entry = CSimpleIniA::Entry;

  // Case-insensitive names, every occurrence of a repeated key kept, no
  // multi-line values, no quotes: a value is the rest of its line.
  CSimpleIniA Ini{false, true, false};
  // Comment lines after the file's last entry; SimpleIni keeps a comment only
  // with the entry that follows it.
  std::string TrailingComment;

  // The raw value, or nullptr when the section or key is missing. Of a key that
  // stands more than once, the first occurrence counts.
  const char* Value(const QString& section, const QString& key) const {
    return Ini.GetValue(FileText(section).c_str(), FileText(key).c_str(), nullptr);
  }

  // The key stands once afterwards, where it first stood, with its comment and
  // the file's spelling of its name; further occurrences are dropped.
  void Set(const QString& section, const QString& key, const std::string& value) {
    const std::string sectionName = FileText(section);
    std::string keyName = FileText(key);
    if (const auto* keys = Ini.GetSection(sectionName.c_str())) {
      const auto existing = keys->find(Entry(keyName.c_str()));
      if (existing != keys->end())
        keyName = existing->first.pItem;
    }
    Ini.SetValue(sectionName.c_str(), keyName.c_str(), value.c_str(), nullptr, true);
  }

  // A leading line break keeps SimpleIni from taking the first comment as the
  // file's own comment (which it holds out of reach), so it goes with the first
  // entry; a heading appended behind the data collects a trailing comment and
  // is removed again.
  void Load(const std::string& data) {
    static const char* const EndMarker = "\x7F end of file \x7F";
    const bool marked = data.find(EndMarker) == std::string::npos;
    std::string text(1, '\n');
    text += data;
    if (marked) {
      text += "\n[";
      text += EndMarker;
      text += "]\n";
    }
    if (Ini.LoadData(text.data(), text.size()) < 0) {
      Ini.Reset();
      return;
    }
    if (!marked)
      return;
    CSimpleIniA::TNamesDepend sections;
    Ini.GetAllSections(sections);
    for (const Entry& section : sections)
      if (std::strcmp(section.pItem, EndMarker) == 0 && section.pComment)
        TrailingComment = section.pComment;
    Ini.Delete(EndMarker, nullptr);
  }

  // The file in SimpleIni's own layout: two blank lines between sections, a
  // blank line ahead of a key's comment, sections in their order, and the keys
  // of a section in their order, each occurrence where it stood.
  std::string Text() const {
    std::string out;
    auto comment = [&out](const char* text) {
      out += text;
      out += '\n';
    };
    CSimpleIniA::TNamesDepend sections;
    Ini.GetAllSections(sections);
    sections.sort(Entry::LoadOrder());
    for (const Entry& section : sections) {
      if (!out.empty())
        out += "\n\n";
      if (section.pComment)
        comment(section.pComment);
      if (*section.pItem)
        out += std::string("[") + section.pItem + "]\n";
      std::vector<std::pair<Entry, const char*>> keys;
      if (const auto* all = Ini.GetSection(section.pItem))
        keys.assign(all->begin(), all->end());
      std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) {
        return a.first.nOrder < b.first.nOrder;
      });
      for (const auto& [key, value] : keys) {
        if (key.pComment) {
          out += '\n';
          comment(key.pComment);
        }
        out += std::string(key.pItem) + "=" + value + "\n";
      }
    }
    if (!TrailingComment.empty()) {
      out += '\n';
      comment(TrailingComment.c_str());
    }
    return out;
  }
};

SettingsFile::SettingsFile(QString path)
    : m_path(std::move(path)), m_impl(std::make_unique<Impl>()) {
  m_impl->Ini.SetSpaces(false);
}

SettingsFile::~SettingsFile() = default;

SettingsFile::LoadResult SettingsFile::load() {
  m_impl->Ini.Reset();
  m_impl->TrailingComment.clear();
  m_loadError.clear();
  std::string data;
  const LoadResult result = ReadWholeFile(m_path, data, m_loadError);
  if (result != LoadResult::Read)
    return result;
  // The parser stops at a NUL byte; as a blank it cannot hide the rest of the file.
  std::replace(data.begin(), data.end(), '\0', ' ');
  m_impl->Load(data);
  return result;
}

int SettingsFile::readInteger(const QString& section, const QString& key, int def) const {
  const char* value = m_impl->Value(section, key);
  if (!value)
    return def;
  return parseInt32(value).value_or(def);
}

bool SettingsFile::readBool(const QString& section, const QString& key, bool def) const {
  const char* value = m_impl->Value(section, key);
  if (!value)
    return def;
  const auto number = parseInt32(value);
  return number ? *number != 0 : def;
}

QString SettingsFile::readString(const QString& section, const QString& key,
                                 const QString& def) const {
  const char* value = m_impl->Value(section, key);
  if (!value)
    return def;
  return fromCp1251(QByteArray(value, qsizetype(strnlen(value, MaxTextLength))));
}

void SettingsFile::writeInteger(const QString& section, const QString& key, int value) {
  m_impl->Set(section, key, std::to_string(value));
}

void SettingsFile::writeBool(const QString& section, const QString& key, bool value) {
  m_impl->Set(section, key, value ? "1" : "0");
}

void SettingsFile::writeString(const QString& section, const QString& key, const QString& value) {
  m_impl->Set(section, key, FileText(value));
}

QString SettingsFile::unreadFileText(const QString& path, const QString& loadError) {
  return QStringLiteral(
             "Настройки не сохранены в файл \"%1\": его не удалось прочитать (%2), он "
             "оставлен как есть.")
      .arg(path, loadError);
}

bool SettingsFile::save() {
  m_error.clear();
  if (!m_loadError.isEmpty()) {
    m_error = unreadFileText(m_path, m_loadError);
    return false;
  }
  const std::string content = m_impl->Text();
  const QString reason = ReplaceFile(QFile::encodeName(m_path).toStdString(), content);
  if (reason.isEmpty())
    return true;
  m_error = QStringLiteral("Не удалось сохранить настройки в файл \"%1\": %2.").arg(m_path, reason);
  return false;
}
