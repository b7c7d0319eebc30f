// The CSV export into a file: through a synced temporary for a regular file,
// straight into anything else. POSIX calls rather than QSaveFile, which would
// rename its temporary over a FIFO or a device node and reports a failed last
// write as "Unknown error".
#include <cerrno>
#include <cstring>

#include <QFileInfo>
#include <QIODevice>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "journal/JournalCsv.h"

namespace {

QString systemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// An open descriptor as a write-only, unbuffered device: each write goes to the
// system at once and its error is kept.
class DescriptorDevice : public QIODevice {
public:
  explicit DescriptorDevice(int fd) : m_fd(fd) {
    open(QIODevice::WriteOnly | QIODevice::Unbuffered);
  }
  int error() const { return m_error; }

protected:
  qint64 readData(char*, qint64) override { return -1; }
  qint64 writeData(const char* data, qint64 size) override {
    qint64 done = 0;
    while (done < size) {
      const ssize_t n = ::write(m_fd, data + done, size_t(size - done));
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0) {
        m_error = n < 0 ? errno : EIO;
        setErrorString(systemError(m_error));
        return -1;
      }
      done += n;
    }
    return done;
  }

private:
  int m_fd;
  int m_error = 0;
};

// Paths that name a stream or a device whatever stat says of them now.
bool isSpecialPath(const QString& path) {
  return path.startsWith(QLatin1String("/dev/")) || path.startsWith(QLatin1String("/proc/"));
}

QString writeTo(int fd, const QString& journalPath, const JournalFilter& filter,
                const QString& name) {
  DescriptorDevice out(fd);
  const QString error = exportJournalCsv(journalPath, filter, out);
  if (out.error() != 0)
    return QStringLiteral("cannot write %1: %2").arg(name, systemError(out.error()));
  return error;
}

// The program's own descriptor a path names: "-" and /dev/stdout are 1, /dev/fd/N
// and /proc/self/fd/N are N. Written as it is, since opening it again fails for a
// socket and for a file the user could not open by name.
int ownDescriptor(const QString& target) {
  if (target == QLatin1String("-") || target == QLatin1String("/dev/stdout"))
    return STDOUT_FILENO;
  if (target == QLatin1String("/dev/stderr"))
    return STDERR_FILENO;
  for (const char* folder : {"/dev/fd/", "/proc/self/fd/"}) {
    if (!target.startsWith(QLatin1String(folder)))
      continue;
    bool ok = false;
    const int fd = target.mid(qsizetype(std::strlen(folder))).toInt(&ok);
    if (ok && fd >= 0)
      return fd;
  }
  return -1;
}

// Into the FIFO, device or stream itself: opened without creating or truncating.
QString exportDirect(const QString& journalPath, const JournalFilter& filter,
                     const QString& target) {
  if (const int own = ownDescriptor(target); own >= 0)
    return writeTo(own, journalPath, filter,
                   target == QLatin1String("-") ? QStringLiteral("standard output") : target);
  const int fd = ::open(QFile::encodeName(target).constData(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0)
    return QStringLiteral("cannot write %1: %2").arg(target, systemError(errno));
  QString error = writeTo(fd, journalPath, filter, target);
  if (::close(fd) != 0 && error.isEmpty())
    error = QStringLiteral("cannot write %1: %2").arg(target, systemError(errno));
  return error;
}

QString exportReplacing(const QString& journalPath, const JournalFilter& filter,
                        const QString& target, const struct stat* existing) {
  // A link is followed, so the file it names is replaced and the link kept.
  const QFileInfo info(target);
  const QString file = existing ? info.canonicalFilePath() : info.absoluteFilePath();
  const QString folder = QFileInfo(file).absolutePath();
  QByteArray temp = QFile::encodeName(file + QStringLiteral(".XXXXXX"));
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0)
    return QStringLiteral("cannot write in %1: %2").arg(folder, systemError(errno));
  // The new file keeps the old one's permissions, or gets those of a new file.
  mode_t mode = 0;
  if (existing) {
    mode = existing->st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  QString error = writeTo(fd, journalPath, filter, target);
  auto failed = [&](const char* what) {
    if (error.isEmpty())
      error =
          QStringLiteral("cannot %1 %2: %3").arg(QLatin1String(what), target, systemError(errno));
  };
  if (error.isEmpty() && ::fchmod(fd, mode) != 0)
    failed("write");
  if (error.isEmpty() && ::fsync(fd) != 0)
    failed("write");
  if (::close(fd) != 0)
    failed("write");
  if (error.isEmpty() && ::rename(temp.constData(), QFile::encodeName(file).constData()) != 0)
    failed("replace");
  if (!error.isEmpty()) {
    ::unlink(temp.constData());
    return error;
  }
  // The rename itself reaches the disk with the folder.
  const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return QString();
}

}  // namespace

QString exportJournalCsvTo(const QString& journalPath, const JournalFilter& filter,
                           const QString& target) {
  if (target == QLatin1String("-") || isSpecialPath(target))
    return exportDirect(journalPath, filter, target);
  struct stat st {};
  if (::stat(QFile::encodeName(target).constData(), &st) != 0) {
    if (errno != ENOENT)
      return QStringLiteral("cannot write %1: %2").arg(target, systemError(errno));
    return exportReplacing(journalPath, filter, target, nullptr);
  }
  if (!S_ISREG(st.st_mode))
    return exportDirect(journalPath, filter, target);
  return exportReplacing(journalPath, filter, target, &st);
}
