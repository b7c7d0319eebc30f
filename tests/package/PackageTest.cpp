// The Debian packages as an administrator gets them: dpkg-buildpackage builds the
// three packages from a clean copy of the source tree, lintian finds no error or
// warning in them, each holds its files and nothing else, qsw-probe needs no
// graphical library, the programs are hardened, and the commands, manual pages,
// desktop entry, AppStream file and service unit work from the unpacked packages.
#include <gtest/gtest.h>

#include <ostream>

#include <QDir>
#include <QFileInfo>
#include <QDirIterator>
#include <QColor>
#include <QDate>
#include <QFile>
#include <QImage>
#include <QLocale>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QSvgRenderer>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <csignal>
#include <iostream>
#include <memory>
#include <vector>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/support/ProgramProcess.h"
#include "Version.h"
#include "tests/support/Wait.h"

namespace {

// Builds the packages once per process and lets every case examine the unpacked result. The first
// SetUp calls BuildPackages, which leaves the .deb paths, the unpacked roots and lintian's output
// in Build, or else a skip reason or failure that later cases report without building again. Cases
// reach the result through Field for control fields and Installed for unpacked paths, run outside
// tools with RunTool and start the packaged programs with ProgramProcess. BuildCleanupEnv releases
// Build at the end, and the unpacked files go with it.
const QString AppId = QStringLiteral(QSW_APP_ID);
const QString SourceDir = QStringLiteral(QSW_SOURCE_DIR);
const QStringList Packages = {"qsw2x1", "qsw-probe", "qsw-devsim"};

// ExitCode stays -1 when the program could not start, crashed or ran out of time, so a caller that
// compares it with 0 covers those cases too; Output then begins with the reason.
struct RunResult {
  int ExitCode = -1;
  QString Output;  // stdout and stderr together
};

// Runs a program to its end and waits at most 1500000 ms, which is 25 minutes. Both output
// channels are merged, so error messages keep their place among the normal output and an empty
// Output means that neither channel was written to.
RunResult RunTool(
    const QString& program, const QStringList& arguments, const QString& workingDir = QString(),
    const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
  QProcess process;
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.setProcessEnvironment(environment);
  if (!workingDir.isEmpty())
    process.setWorkingDirectory(workingDir);
  process.start(program, arguments);
  RunResult result;
  // Building the packages on a loaded machine takes a while.
  if (!process.waitForFinished(1500000) || process.exitStatus() != QProcess::NormalExit) {
    result.Output =
        program + ": " + process.errorString() + "\n" + QString::fromUtf8(process.readAll());
    return result;
  }
  result.ExitCode = process.exitCode();
  result.Output = QString::fromUtf8(process.readAll());
  return result;
}

QSet<QString> FilesUnder(const QString& root) {
  QSet<QString> files;
  // Hidden and system entries are included so that a stray dot file or socket in a package is
  // noticed. Directories are walked but not listed, so an empty one does not show in the result.
  QDirIterator it(root, QDir::Files | QDir::System | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext())
    files.insert(QDir(root).relativeFilePath(it.next()));
  return files;
}

// A QSet has no fixed order, so the names are sorted before joining. Equal sets then give equal
// text, and a failed comparison shows the differing file names line by line.
std::string Describe(const QSet<QString>& files) {
  QStringList list(files.begin(), files.end());
  list.sort();
  return list.join('\n').toStdString();
}

// A file that cannot be opened reads as empty text, so the searches that callers make in it fail
// instead of needing a check of their own.
QString ReadText(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// "a (>= 1), b | c" -> {"a", "b | c"}, each without its version.
QStringList Relations(const QString& field) {
  QStringList names;
  for (QString part : field.split(',', Qt::SkipEmptyParts)) {
    // Removes the bracketed version with the space before it, so "libc6 (>= 2.34)" becomes
    // "libc6". Alternatives joined by "|" stay together as one entry, since only commas split the
    // field.
    part.remove(QRegularExpression(QStringLiteral(R"(\s*\([^)]*\))")));
    names << part.trimmed();
  }
  return names;
}

// A loopback port nobody listens on now.
int FreeLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // Binding to port 0 lets the kernel choose a free port, and getsockname tells which one it was.
  // The result stays 0 when either call fails, which the caller has to check.
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  close(fd);
  return port;
}

bool LoopbackPortFree(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(uint16_t(port));
  const bool free = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return free;
}

// Copies the tracked and the new, not ignored files of the source tree, so the
// packages are built as from a fresh clone, without any build folder.
QString CopySourceTree(const QString& target) {
  // Returns an empty string on success and the error text otherwise. The listing is relative to
  // SourceDir, so the same paths serve below the target.
  const RunResult listing = RunTool(QStringLiteral("git"), {"-C", SourceDir, "ls-files", "--cached",
                                                            "--others", "--exclude-standard"});
  if (listing.ExitCode != 0)
    return "git ls-files failed:\n" + listing.Output;
  for (const QString& path : listing.Output.split('\n', Qt::SkipEmptyParts)) {
    const QString from = SourceDir + "/" + path;
    if (!QFileInfo(from).isFile())
      continue;  // deleted but not yet committed
    const QString to = target + "/" + path;
    // QFile::copy makes no folders and does not overwrite, so the parent is made first and the
    // target tree has to start out empty. It carries the permissions over, which keeps scripts
    // executable.
    if (!QDir().mkpath(QFileInfo(to).path()) || !QFile::copy(from, to))
      return "cannot copy " + from + " to " + to;
  }
  return QString();
}

// What SetUpTestSuite made; shared by every case.
struct Built {
  // The unpacked packages live in this temporary folder, which is deleted together with the Built
  // object. The other members can be relied on only while SkipReason and Failure are both empty.
  QTemporaryDir Dir;
  QString SkipReason;
  QString Failure;
  QString Lintian;               // lintian's output for the three packages
  QMap<QString, QString> Debs;   // package -> .deb
  QMap<QString, QString> Roots;  // package -> the .deb unpacked
};
// Null until the first SetUp; being set means that a build was tried, not that it succeeded.
std::unique_ptr<Built> Build;

// Removes the packages after the last case.
class BuildCleanup : public ::testing::Environment {
public:
  void TearDown() override { Build.reset(); }
};
::testing::Environment* const BuildCleanupEnv =
    ::testing::AddGlobalTestEnvironment(new BuildCleanup);

class PackageTest : public ::testing::Test {
protected:
  // Builds and unpacks the packages once for every case of the process.
  static void BuildPackages() {
    // Assigned before anything can fail, so an early return still leaves its reason behind and the
    // next case does not start the long build again.
    Build = std::make_unique<Built>();
    // All tools are looked for before the build starts, so a machine without one of them skips the
    // cases at once instead of failing late. The first missing tool is the one named.
    for (const char* tool : {"git", "dpkg-buildpackage", "dh", "dpkg-deb", "lintian", "help2man",
                             "readelf", "man", "desktop-file-validate", "appstreamcli"}) {
      if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
        Build->SkipReason =
            QStringLiteral("%1 is not installed (scripts/install-deps installs it)").arg(tool);
        return;
      }
    }
    if (!QFileInfo(SourceDir + "/.git").exists()) {
      Build->SkipReason = QStringLiteral("the source tree is not a git checkout");
      return;
    }
    // A fixed folder in the build tree rather than a temporary one: the compiler
    // cache then finds the objects of the last run, whose paths are the same.
    const QString top = QStringLiteral(QSW_BUILD_DIR "/debian-packages");
    // dpkg-buildpackage puts the packages into the parent of the source folder, so the source gets
    // a folder of its own below top and the .deb files appear in top.
    const QString source = top + "/qsw2x1";
    // Clears the last run's source and packages; old .deb files would break the check for a single
    // package below, and old sources would make QFile::copy refuse.
    QDir(top).removeRecursively();
    if (const QString error = CopySourceTree(source); !error.isEmpty()) {
      Build->Failure = error;
      return;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // nocheck asks the package build not to run the project's tests, and parallel=2 limits it to
    // two jobs. The fixed locale keeps the tools' messages the same on every machine.
    env.insert(QStringLiteral("DEB_BUILD_OPTIONS"), QStringLiteral("nocheck parallel=2"));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    // Unsigned, so no key is needed, and binary packages only.
    const RunResult build =
        RunTool(QStringLiteral("dpkg-buildpackage"), {"-us", "-uc", "-b"}, source, env);
    if (build.ExitCode != 0) {
      // Keeps the last 8000 characters, because a failed build usually reports its error near the
      // end of a long log.
      Build->Failure = "dpkg-buildpackage -us -uc -b failed:\n" + build.Output.right(8000);
      return;
    }
    for (const QString& package : Packages) {
      // The underscore ends the package name in a .deb file name, so "qsw-probe_*.deb" does not
      // also match a package called "qsw-probe-" with something after it. Anything but exactly one
      // match is a failure.
      const QStringList debs = QDir(top).entryList({package + "_*.deb"}, QDir::Files, QDir::Name);
      if (debs.size() != 1) {
        Build->Failure = "no single " + package + " package in " + top;
        return;
      }
      Build->Debs[package] = top + "/" + debs.first();
      Build->Roots[package] = Build->Dir.filePath(package);
      // Only extracts the files: nothing is installed, no maintainer script runs and no root
      // rights are needed.
      const RunResult unpack =
          RunTool(QStringLiteral("dpkg-deb"), {"-x", Build->Debs[package], Build->Roots[package]});
      if (unpack.ExitCode != 0) {
        Build->Failure = "dpkg-deb -x failed:\n" + unpack.Output;
        return;
      }
    }
    const RunResult lintian =
        RunTool(QStringLiteral("lintian"),
                QStringList{"--pedantic", "--display-info", "--tag-display-limit", "0"} +
                    Build->Debs.values(),
                QString(), env);
    // Stored as plain text; LintianFindsNoErrorOrWarning picks the tags that count out of it.
    Build->Lintian = lintian.Output;
    // Tags below warnings are shown here, not failed on.
    std::cout << "lintian --pedantic:\n" << lintian.Output.toStdString() << std::flush;
  }

  // The build happens inside whichever case runs first. A skip or a failed assertion here keeps
  // the body of the case from running, so the cases may use Debs and Roots without checking them.
  void SetUp() override {
    if (!Build)
      BuildPackages();
    if (!Build->SkipReason.isEmpty())
      GTEST_SKIP() << qPrintable(Build->SkipReason);
    ASSERT_TRUE(Build->Failure.isEmpty()) << qPrintable(Build->Failure);
  }

  // With a single field named, dpkg-deb prints the value without the field's name. A field the
  // package does not have gives an empty string.
  static QString Field(const QString& package, const char* name) {
    return RunTool(QStringLiteral("dpkg-deb"),
                   {"-f", Build->Debs[package], QString::fromLatin1(name)})
        .Output.trimmed();
  }
  // The path is given without a leading slash, as it is joined to the unpacked root.
  static QString Installed(const QString& package, const QString& path) {
    return Build->Roots[package] + "/" + path;
  }
};

TEST_F(PackageTest, LintianFindsNoErrorOrWarning) {
  QStringList problems;
  // Lintian starts each tag line with a letter for its severity. Only E and W count here; the
  // informational and pedantic tags that BuildPackages also asks for do not match.
  for (const QString& line : Build->Lintian.split('\n', Qt::SkipEmptyParts))
    if (line.startsWith(QStringLiteral("E: ")) || line.startsWith(QStringLiteral("W: ")))
      problems << line;
  EXPECT_TRUE(problems.isEmpty()) << qPrintable(problems.join('\n'));
}

// The monitoring rules, their tests and the dashboards qsw-probe ships, as the
// source tree has them.
QSet<QString> MonitoringFiles() {
  QSet<QString> files;
  for (const QString& file : FilesUnder(SourceDir + "/monitoring")) {
    if (file == QStringLiteral("alerts.yaml") || file == QStringLiteral("rules.yaml") ||
        QRegularExpression(QStringLiteral(R"(^(dashboards/[^/]+\.json|tests/[^/]+\.yaml)$)"))
            .match(file)
            .hasMatch())
      files.insert(QStringLiteral("usr/share/qsw-probe/") + file);
  }
  return files;
}

TEST_F(PackageTest, EachPackageHoldsItsFilesAndNothingElse) {
  const auto documents = [](const QString& package) {
    return QSet<QString>{"usr/share/doc/" + package + "/copyright",
                         "usr/share/doc/" + package + "/changelog.gz"};
  };
  QMap<QString, QSet<QString>> expected;
  expected["qsw2x1"] =
      documents("qsw2x1") + QSet<QString>{
                                "usr/bin/qsw2x1",
                                "usr/libexec/qsw2x1/QSW2x1",
                                "usr/share/applications/" + AppId + ".desktop",
                                "usr/share/icons/hicolor/scalable/apps/" + AppId + ".svg",
                                "usr/share/icons/hicolor/16x16/apps/" + AppId + ".png",
                                "usr/share/icons/hicolor/22x22/apps/" + AppId + ".png",
                                "usr/share/icons/hicolor/24x24/apps/" + AppId + ".png",
                                "usr/share/icons/hicolor/32x32/apps/" + AppId + ".png",
                                "usr/share/icons/hicolor/48x48/apps/" + AppId + ".png",
                                "usr/share/icons/hicolor/64x64/apps/" + AppId + ".png",
                                "usr/share/icons/hicolor/128x128/apps/" + AppId + ".png",
                                "usr/share/icons/hicolor/256x256/apps/" + AppId + ".png",
                                "usr/share/metainfo/" + AppId + ".metainfo.xml",
                                "usr/share/man/man1/qsw2x1.1.gz",
                                "usr/share/doc/qsw2x1/README.md.gz",
                                "usr/share/doc/qsw2x1/docs/screenshot.png",
                            };
  expected["qsw-probe"] = documents("qsw-probe") + MonitoringFiles() +
                          QSet<QString>{
                              "usr/bin/qsw-probe",
                              "usr/lib/nagios/plugins/check_qsw",
                              "usr/share/man/man1/qsw-probe.1.gz",
                              "usr/share/doc/qsw-probe/monitoring.md.gz",
                              "lib/systemd/system/qsw-probe.service",
                              "etc/default/qsw-probe",
                          };
  expected["qsw-devsim"] = documents("qsw-devsim") + QSet<QString>{
                                                         "usr/bin/qsw-devsim",
                                                         "usr/share/man/man1/qsw-devsim.1.gz",
                                                     };
  for (const QString& package : Packages)
    EXPECT_EQ(Describe(FilesUnder(Build->Roots[package])), Describe(expected[package]))
        << qPrintable(package);
  // The plugin is a program of its own, without the exporter's HTTP and TLS
  // libraries, which would cost every check their loading.
  const QString plugin = Installed("qsw-probe", "usr/lib/nagios/plugins/check_qsw");
  EXPECT_FALSE(QFileInfo(plugin).isSymLink());
  const QString needed = RunTool(QStringLiteral("readelf"), {"-d", plugin}).Output;
  EXPECT_FALSE(needed.contains(QStringLiteral("libmicrohttpd"))) << qPrintable(needed);
  EXPECT_FALSE(needed.contains(QStringLiteral("libgnutls"))) << qPrintable(needed);
  // Nor Qt: neither program of the package links it, so the package needs no QtCore.
  EXPECT_FALSE(needed.contains(QStringLiteral("libQt6"))) << qPrintable(needed);
  const QString depends = Field("qsw-probe", "Depends");
  EXPECT_FALSE(depends.contains(QStringLiteral("libqt6"))) << qPrintable(depends);
}

TEST_F(PackageTest, ProbeAndSimulatorNeedNoGraphicalLibrarySoundOrFonts) {
  const QRegularExpression graphical(
      QStringLiteral(R"(qt6gui|qt6widgets|qt6svg|qpa|asound|fonts-|libx11|libgl)"));
  for (const QString& package : {QStringLiteral("qsw-probe"), QStringLiteral("qsw-devsim")}) {
    for (const char* field : {"Depends", "Recommends", "Pre-Depends"}) {
      const QString value = Field(package, field);
      EXPECT_FALSE(graphical.match(value).hasMatch())
          << qPrintable(package) << " " << field << ": " << qPrintable(value);
    }
  }
  const QString needed =
      RunTool(QStringLiteral("readelf"), {"-d", Installed("qsw-probe", "usr/bin/qsw-probe")})
          .Output;
  EXPECT_FALSE(QRegularExpression(QStringLiteral(R"(libQt6(Gui|Widgets|Svg)|libasound)"))
                   .match(needed)
                   .hasMatch())
      << qPrintable(needed);

  // The panel depends on what it links, taken from the libraries' symbols files,
  // plus the platform plugins Qt loads at run time, and recommends its fonts.
  const QString depends = Field("qsw2x1", "Depends");
  const QStringList names = Relations(depends);
  for (const char* library :
       {"libqt6core6", "libqt6gui6", "libqt6widgets6", "libqt6svg6", "libqt6dbus6",
        "libqt6network6", "libasound2", "libc6", "libstdc++6", "qt6-qpa-plugins"})
    EXPECT_TRUE(names.contains(QString::fromLatin1(library)))
        << library << " not in: " << qPrintable(depends);
  EXPECT_TRUE(depends.contains(QRegularExpression(QStringLiteral(R"(libqt6core6 \(>= [0-9.]+)"))))
      << qPrintable(depends);
  const QStringList recommends = Relations(Field("qsw2x1", "Recommends"));
  EXPECT_TRUE(recommends.contains(QStringLiteral("fonts-liberation2 | fonts-liberation")));
  // Qt's Wayland platform, for a Wayland desktop without XWayland.
  EXPECT_TRUE(recommends.contains(QStringLiteral("qt6-wayland")));
  for (const QString& package : Packages) {
    EXPECT_EQ(Field(package, "Version"), QStringLiteral(QSW_VERSION));
    EXPECT_EQ(Field(package, "Architecture"),
              RunTool(QStringLiteral("dpkg"), {"--print-architecture"}).Output.trimmed());
  }
}

// Fortified functions, the stack protector, and relocations made read-only and
// bound at start in a position-independent executable.
TEST_F(PackageTest, ProgramsAreBuiltWithTheHardeningFlags) {
  for (const auto& [package, program] : {std::pair{"qsw2x1", "usr/libexec/qsw2x1/QSW2x1"},
                                         std::pair{"qsw-probe", "usr/bin/qsw-probe"},
                                         std::pair{"qsw-probe", "usr/lib/nagios/plugins/check_qsw"},
                                         std::pair{"qsw-devsim", "usr/bin/qsw-devsim"}}) {
    const QString file = Installed(QString::fromLatin1(package), QString::fromLatin1(program));
    const QString dynamic = RunTool(QStringLiteral("readelf"), {"-d", "-W", file}).Output;
    const QString headers = RunTool(QStringLiteral("readelf"), {"-l", "-W", file}).Output;
    const QString symbols = RunTool(QStringLiteral("readelf"), {"--dyn-syms", "-W", file}).Output;
    EXPECT_TRUE(dynamic.contains(QRegularExpression(QStringLiteral(R"(FLAGS_1\).*\bNOW\b)"))))
        << program;
    EXPECT_TRUE(dynamic.contains(QRegularExpression(QStringLiteral(R"(FLAGS_1\).*\bPIE\b)"))))
        << program;
    EXPECT_TRUE(headers.contains(QStringLiteral("GNU_RELRO"))) << program;
    EXPECT_TRUE(symbols.contains(QStringLiteral("__stack_chk_fail"))) << program;
    EXPECT_TRUE(symbols.contains(QRegularExpression(QStringLiteral(R"(__\w+_chk\b)")))) << program;
  }
}

// The three commands answer -V/--version and -h/--help alike, from the unpacked
// packages, and each has its manual page with the sections --help has no room for.
TEST_F(PackageTest, CommandsShowVersionHelpAndManualPage) {
  for (const auto& [package, command] :
       {std::pair{"qsw2x1", "qsw2x1"}, std::pair{"qsw-probe", "qsw-probe"},
        std::pair{"qsw-probe", "check_qsw"}, std::pair{"qsw-devsim", "qsw-devsim"}}) {
    const QString name = QString::fromLatin1(command);
    const QString path =
        Installed(QString::fromLatin1(package),
                  (name == "check_qsw" ? "usr/lib/nagios/plugins/" : "usr/bin/") + name);
    // check_qsw is a link to qsw-probe and shows that name in its version and usage lines.
    const QString shown = name == "check_qsw" ? QStringLiteral("qsw-probe") : name;
    // A new, empty home for each command, so anything it writes there is found by the checks after
    // the loops.
    QTemporaryDir home;
    const ProgramProcess::Environment env = {{"HOME", home.path().toStdString()},
                                             {"XDG_CONFIG_HOME", std::nullopt},
                                             {"QT_QPA_PLATFORM", std::nullopt},
                                             {"DISPLAY", std::nullopt},
                                             {"WAYLAND_DISPLAY", std::nullopt}};
    for (const char* option : {"--version", "-V"}) {
      ProgramProcess process;
      ASSERT_TRUE(process.start(path, {QString::fromLatin1(option)}, env));
      EXPECT_EQ(process.waitForExit(), 0) << command << " " << option << qPrintable(process.err());
      // Compares the whole output, newline included, so any additional line on stdout fails as
      // well.
      EXPECT_EQ(process.out(), shown + " " QSW_VERSION "\n") << command << " " << option;
    }
    for (const char* option : {"--help", "-h"}) {
      ProgramProcess process;
      ASSERT_TRUE(process.start(path, {QString::fromLatin1(option)}, env));
      EXPECT_EQ(process.waitForExit(), 0) << command << " " << option << qPrintable(process.err());
      EXPECT_TRUE(process.out().startsWith("Usage: " + shown + " "))
          << command << " " << option << "\n"
          << qPrintable(process.out());
      EXPECT_TRUE(process.out().contains(QStringLiteral("-V, --version"))) << command;
    }
    // Help and version leave the user's folders as they were.
    EXPECT_EQ(Describe(FilesUnder(home.path())), "") << command;
    // FilesUnder reports files only; this second look also notices an empty folder left behind.
    QDir homeDir(home.path());
    EXPECT_TRUE(homeDir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty())
        << command;

    // The probe package holds no page called check_qsw.1.gz, so the manual page checks end here
    // for the link.
    if (name == "check_qsw")
      continue;
    const QString page =
        Installed(QString::fromLatin1(package), "usr/share/man/man1/" + name + ".1.gz");
    QProcessEnvironment manEnv = QProcessEnvironment::systemEnvironment();
    // Wide lines keep man from breaking the phrases searched for below.
    manEnv.insert(QStringLiteral("MANWIDTH"), QStringLiteral("200"));
    manEnv.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    const RunResult man = RunTool(QStringLiteral("man"), {"-l", "-Tutf8", page}, QString(), manEnv);
    ASSERT_EQ(man.ExitCode, 0) << qPrintable(man.Output);
    // man prints bold as a character, a backspace and the character again. Removing each character
    // followed by a backspace turns "N\bNA\bA" into "NA", so the headings can be found.
    const QString text = QString(man.Output).remove(QRegularExpression(QStringLiteral(".\b")));
    EXPECT_TRUE(
        text.contains(QRegularExpression("NAME\\s+" + QRegularExpression::escape(name) + " - ")))
        << qPrintable(text);
    // The multiline option lets ^ and $ match at each line, so the heading must fill a line by
    // itself and a mention in running text does not count.
    for (const char* section : {"SYNOPSIS", "OPTIONS", "EXAMPLES", "SEE ALSO"})
      EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("^%1$").arg(section),
                                                   QRegularExpression::MultilineOption)))
          << command << ": no " << section << "\n"
          << qPrintable(text);
    EXPECT_TRUE(text.contains(QStringLiteral("--version"))) << qPrintable(text);
  }
}

TEST_F(PackageTest, ProbeServiceIsSandboxedAndRunsTheExporterWithTheDefaultArguments) {
  const QString unit = ReadText(Installed("qsw-probe", "lib/systemd/system/qsw-probe.service"));
  const QString defaults = ReadText(Installed("qsw-probe", "etc/default/qsw-probe"));
  EXPECT_TRUE(unit.contains(QStringLiteral("\nEnvironmentFile=-/etc/default/qsw-probe\n")));
  EXPECT_TRUE(unit.contains(QStringLiteral("\nExecStart=/usr/bin/qsw-probe --exporter $ARGS\n")));
  EXPECT_TRUE(unit.contains(QStringLiteral("\nExecReload=/bin/kill -HUP $MAINPID\n")));
  EXPECT_TRUE(unit.contains(QStringLiteral("\nDynamicUser=yes\n")));
  const auto args = QRegularExpression(QStringLiteral(R"(^ARGS="([^"]*)\"$)"),
                                       QRegularExpression::MultilineOption)
                        .match(defaults);
  ASSERT_TRUE(args.hasMatch()) << qPrintable(defaults);

  // The unit's command line as systemd makes it, on a free loopback port: the
  // exporter listens on the address ARGS gives.
  const int port = FreeLoopbackPort();
  ASSERT_NE(port, 0);
  QString line = args.captured(1);
  ASSERT_TRUE(line.contains(QRegularExpression(QStringLiteral(R"(127\.0\.0\.1:\d+)"))))
      << qPrintable(line);
  line.replace(QRegularExpression(QStringLiteral(R"(127\.0\.0\.1:\d+)")),
               QStringLiteral("127.0.0.1:%1").arg(port));
  ProgramProcess exporter;
  ASSERT_TRUE(exporter.start(Installed("qsw-probe", "usr/bin/qsw-probe"),
                             QStringList{"--exporter"} + line.split(' ', Qt::SkipEmptyParts)));
  ASSERT_TRUE(WaitUntil([&] { return exporter.out().contains(QStringLiteral("serving on")); }))
      << qPrintable(exporter.out()) << qPrintable(exporter.err());
  EXPECT_TRUE(exporter.out().contains(QStringLiteral("http://127.0.0.1:%1/").arg(port)))
      << qPrintable(exporter.out());
  // systemctl reload: the service goes on.
  exporter.sendSignal(SIGHUP);
  ASSERT_TRUE(WaitUntil([&] { return exporter.out().contains(QStringLiteral("SIGHUP")); }));
  EXPECT_TRUE(exporter.running());
  EXPECT_EQ(exporter.terminate(SIGTERM), 0) << qPrintable(exporter.err());

  // ARGS="" (or no /etc/default/qsw-probe): the exporter on its default address,
  // where that port is free on this machine.
  if (LoopbackPortFree(9810)) {
    ProgramProcess bare;
    ASSERT_TRUE(bare.start(Installed("qsw-probe", "usr/bin/qsw-probe"), {"--exporter"}));
    ASSERT_TRUE(WaitUntil([&] { return bare.out().contains(QStringLiteral("serving on")); }))
        << qPrintable(bare.out()) << qPrintable(bare.err());
    EXPECT_TRUE(bare.out().contains(QStringLiteral("http://127.0.0.1:9810/")))
        << qPrintable(bare.out());
    EXPECT_EQ(bare.terminate(SIGTERM), 0) << qPrintable(bare.err());
  } else {
    std::cout << "127.0.0.1:9810 is taken; the exporter's default address was not tried\n";
  }

  // systemd's own checks, where systemd is installed: the unit is well formed and
  // its sandbox leaves little exposed.
  const QString analyze = QStandardPaths::findExecutable(QStringLiteral("systemd-analyze"));
  if (analyze.isEmpty())
    GTEST_SKIP() << "systemd-analyze is not installed; the unit was not verified";
  // systemd checks the command exists: the copy runs the unpacked one.
  QTemporaryDir dir;
  const QString copy = dir.filePath(QStringLiteral("qsw-probe.service"));
  QFile file(copy);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(QString(unit)
                 .replace(QStringLiteral("ExecStart=/usr/bin/qsw-probe"),
                          "ExecStart=" + Installed("qsw-probe", "usr/bin/qsw-probe"))
                 .toUtf8());
  file.close();
  const RunResult verify = RunTool(analyze, {"verify", "--man=no", copy});
  EXPECT_EQ(verify.ExitCode, 0) << qPrintable(verify.Output);
  EXPECT_EQ(verify.Output, QString());
  const RunResult security = RunTool(analyze, {"security", "--offline=yes", copy});
  EXPECT_EQ(security.ExitCode, 0) << qPrintable(security.Output);
  const auto score =
      QRegularExpression(QStringLiteral(R"(Overall exposure level for \S+: ([0-9.]+))"))
          .match(security.Output);
  ASSERT_TRUE(score.hasMatch()) << qPrintable(security.Output);
  EXPECT_LE(score.captured(1).toDouble(), 2.0) << qPrintable(security.Output);
}

// The service's maintainer scripts as debhelper made them: never enabled nor
// started by the first install; an upgrade restarts an enabled service after the
// new files are in (the postinst, not a stop in the preinst), and a remove stops it.
TEST_F(PackageTest, ProbeServiceSurvivesUpgradesAndStopsOnRemove) {
  QTemporaryDir control;
  const RunResult extract =
      RunTool(QStringLiteral("dpkg-deb"), {"-e", Build->Debs["qsw-probe"], control.path()});
  ASSERT_EQ(extract.ExitCode, 0) << qPrintable(extract.Output);
  const QString preinst = ReadText(control.filePath(QStringLiteral("preinst")));
  const QString postinst = ReadText(control.filePath(QStringLiteral("postinst")));
  const QString prerm = ReadText(control.filePath(QStringLiteral("prerm")));
  const QString postrm = ReadText(control.filePath(QStringLiteral("postrm")));

  // No stop before the upgrade: the old exporter serves until the new one starts.
  EXPECT_FALSE(preinst.contains(QStringLiteral("stop"))) << qPrintable(preinst);
  // Enabled only where the administrator enabled it before.
  EXPECT_TRUE(
      postinst.contains(QStringLiteral("deb-systemd-helper --quiet was-enabled "
                                       "'qsw-probe.service'")))
      << qPrintable(postinst);
  EXPECT_FALSE(postinst.contains(QRegularExpression(
      QStringLiteral(R"(^\s*deb-systemd-helper enable 'qsw-probe.service'[^\n]*\n\s*else)"),
      QRegularExpression::MultilineOption)))
      << "enabled on a first install:\n"
      << qPrintable(postinst);
  // configure with the old version ($2) restarts; a first configure asks for a start,
  // which deb-systemd-invoke refuses for a unit that is not enabled.
  const QRegularExpression restart(QStringLiteral(
      R"(if \[ -n "\$2" \]; then\s+_dh_action=restart\s+else\s+_dh_action=start\s+fi\s+)"
      R"(deb-systemd-invoke \$_dh_action 'qsw-probe.service')"));
  EXPECT_TRUE(restart.match(postinst).hasMatch()) << qPrintable(postinst);
  EXPECT_FALSE(postinst.contains(QStringLiteral("systemctl start"))) << qPrintable(postinst);
  // Stopped on remove, not on upgrade.
  EXPECT_TRUE(QRegularExpression(
                  QStringLiteral(R"(\[ "\$1" = remove \] && \[ -d /run/systemd/system \] ; then\s+)"
                                 R"(deb-systemd-invoke stop 'qsw-probe.service')"))
                  .match(prerm)
                  .hasMatch())
      << qPrintable(prerm);
  EXPECT_TRUE(postrm.contains(QStringLiteral("deb-systemd-helper purge 'qsw-probe.service'")))
      << qPrintable(postrm);
  for (const QString script : {"preinst", "postinst", "prerm", "postrm"}) {
    if (!QFile::exists(control.filePath(script)))
      continue;
    const RunResult syntax = RunTool(QStringLiteral("sh"), {"-n", control.filePath(script)});
    EXPECT_EQ(syntax.ExitCode, 0) << qPrintable(script) << qPrintable(syntax.Output);
  }
}

// The same scripts run, in dpkg's order, by the real deb-systemd-helper and
// deb-systemd-invoke on a private state (tests/package/maintainer-scripts-sandbox);
// only systemctl is a stand-in, since no service manager runs here. Each scenario
// starts from a fresh state; the old version's scripts are this package's own.
TEST_F(PackageTest, ProbeServiceScriptsRunAsDpkgRunsThem) {
  const QString sandbox = SourceDir + "/tests/package/maintainer-scripts-sandbox";
  const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
  if (unshare.isEmpty())
    GTEST_SKIP() << "unshare is not installed; the maintainer scripts were not run";
  for (const QString tool : {"deb-systemd-helper", "deb-systemd-invoke"})
    if (QStandardPaths::findExecutable(tool).isEmpty())
      GTEST_SKIP() << qPrintable(tool) << " is not installed; the maintainer scripts were not run";
  QTemporaryDir control;
  const RunResult extract =
      RunTool(QStringLiteral("dpkg-deb"), {"-e", Build->Debs["qsw-probe"], control.path()});
  ASSERT_EQ(extract.ExitCode, 0) << qPrintable(extract.Output);
  const QString unit = Installed("qsw-probe", "lib/systemd/system/qsw-probe.service");
  const QString oldVersion = QStringLiteral("1.0");
  const QString newVersion = QStringLiteral("99.0");
  const QStringList install{"preinst install", "unpack", "postinst configure ''"};
  const QStringList upgrade{"prerm upgrade " + newVersion, "preinst upgrade " + oldVersion,
                            "unpack", "postrm upgrade " + newVersion,
                            "postinst configure " + oldVersion};

  struct Scenario {
    const char* Name;
    QStringList Steps;
    QString Expected;  // the sandbox's "show" line at the end
  };
  const std::vector<Scenario> scenarios = {
      {"first install", install, "enabled=disabled active=inactive"},
      {"enabled and running, upgraded",
       install + QStringList{"admin enable", "admin start"} + upgrade,
       "enabled=enabled active=active"},
      {"left disabled, upgraded", install + QStringList{"admin enable", "admin disable"} + upgrade,
       "enabled=disabled active=inactive"},
      {"removed",
       install +
           QStringList{"admin enable", "admin start", "prerm remove", "delete", "postrm remove"},
       "enabled=none active=inactive"},
      {"purged",
       install + QStringList{"admin enable", "admin start", "prerm remove", "delete",
                             "postrm remove", "postrm purge"},
       "enabled=none active=inactive leftovers=0"},
  };
  for (const Scenario& scenario : scenarios) {
    SCOPED_TRACE(scenario.Name);
    QTemporaryDir state;
    QStringList arguments;
    // Root needs only a mount namespace; anyone else maps itself to root first.
    arguments << (geteuid() == 0 ? QStringLiteral("-m") : QStringLiteral("-rm"));
    arguments << QStringLiteral("sh") << sandbox << control.path() << unit << state.path();
    arguments << scenario.Steps << QStringLiteral("show end");
    const RunResult run = RunTool(unshare, arguments);
    const QString calls = ReadText(state.filePath(QStringLiteral("calls")));
    if (!run.Output.startsWith(QStringLiteral("sandbox ready")))
      GTEST_SKIP() << "no private mount namespace here: " << qPrintable(run.Output);
    ASSERT_EQ(run.ExitCode, 0) << qPrintable(run.Output) << qPrintable(calls);
    EXPECT_TRUE(run.Output.contains("\nend " + scenario.Expected))
        << qPrintable(run.Output) << qPrintable(calls);
    // Every systemctl command the helpers gave is one the stand-in plays.
    EXPECT_FALSE(calls.contains(QStringLiteral("unsupported:"))) << qPrintable(calls);

    // The upgrade of a running service: nothing stops it while the old files
    // are replaced; the new postinst restarts it on the new ones.
    if (scenario.Expected.contains(QStringLiteral("active=active"))) {
      const qsizetype upgradeStart = calls.indexOf("== prerm 'upgrade'");
      const qsizetype newPostinst = calls.indexOf("== postinst 'configure' '" + oldVersion + "'");
      ASSERT_GE(upgradeStart, 0) << qPrintable(calls);
      ASSERT_GT(newPostinst, upgradeStart) << qPrintable(calls);
      const QString during = calls.mid(upgradeStart, newPostinst - upgradeStart);
      EXPECT_FALSE(during.contains(QStringLiteral("-> stop"))) << qPrintable(calls);
      EXPECT_TRUE(calls.mid(newPostinst).contains(QStringLiteral("-> restart qsw-probe.service")))
          << qPrintable(calls);
    }
    // Removed: stopped by the prerm, while its unit file is still there.
    if (QString(scenario.Name) == QStringLiteral("removed")) {
      const qsizetype prerm = calls.indexOf("== prerm 'remove'");
      const qsizetype stop = calls.indexOf(QStringLiteral("-> stop qsw-probe.service"));
      EXPECT_GT(stop, prerm) << qPrintable(calls);
      EXPECT_LT(stop, calls.indexOf("== postrm 'remove'")) << qPrintable(calls);
    }
  }
}

// On a throwaway machine booted with systemd (QSW_LIVE_SYSTEMD=1, as root): the
// package installed with dpkg, its service enabled and started, then the same
// package installed over it; systemd itself says the service runs. Its own CTest
// entry, whose conditions are checked before the packages are built: elsewhere it
// skips at once and leaves the other cases' report alone.
class LiveSystemdTest : public PackageTest {
protected:
  void SetUp() override {
    if (qgetenv("QSW_LIVE_SYSTEMD") != "1")
      GTEST_SKIP() << "QSW_LIVE_SYSTEMD=1 is not set; the package is not installed here";
    if (geteuid() != 0)
      GTEST_SKIP() << "not root; dpkg cannot install the package";
    if (!QFileInfo(QStringLiteral("/run/systemd/system")).isDir() ||
        ReadText(QStringLiteral("/proc/1/comm")).trimmed() != QStringLiteral("systemd"))
      GTEST_SKIP() << "systemd is not PID 1 here";
    PackageTest::SetUp();
  }
};

TEST_F(LiveSystemdTest, ProbeServiceRunsAfterAnUpgrade) {
  const QString deb = Build->Debs["qsw-probe"];
  const auto isActive = [] {
    return RunTool(QStringLiteral("systemctl"), {"is-active", "qsw-probe.service"})
        .Output.trimmed();
  };
  RunResult step = RunTool(QStringLiteral("dpkg"), {"-i", deb});
  ASSERT_EQ(step.ExitCode, 0) << qPrintable(step.Output);
  EXPECT_EQ(isActive(), QStringLiteral("inactive"));
  step = RunTool(QStringLiteral("systemctl"), {"enable", "--now", "qsw-probe.service"});
  ASSERT_EQ(step.ExitCode, 0) << qPrintable(step.Output);
  ASSERT_TRUE(WaitUntil([&] { return isActive() == QStringLiteral("active"); }));
  const auto mainPid = [] {
    return RunTool(QStringLiteral("systemctl"), {"show", "-P", "MainPID", "qsw-probe.service"})
        .Output.trimmed();
  };
  const QString before = mainPid();
  step = RunTool(QStringLiteral("dpkg"), {"-i", deb});
  ASSERT_EQ(step.ExitCode, 0) << qPrintable(step.Output);
  EXPECT_TRUE(WaitUntil([&] { return isActive() == QStringLiteral("active"); }))
      << qPrintable(isActive());
  // A new process: restarted on the new files, not left running on the old ones.
  EXPECT_NE(mainPid(), before);
  step = RunTool(QStringLiteral("dpkg"), {"--purge", "qsw-probe"});
  EXPECT_EQ(step.ExitCode, 0) << qPrintable(step.Output);
  EXPECT_NE(isActive(), QStringLiteral("active"));
}

// A monitoring host has only qsw-probe: its guide stands alone (no link to a file
// it lacks), and the rule tests it ships run on the installed rules.
TEST_F(PackageTest, ProbePackageCarriesItsGuideAndRuleTestsThatRunThere) {
  const QString docs = Installed("qsw-probe", "usr/share/doc/qsw-probe/monitoring.md.gz");
  const RunResult guide = RunTool(QStringLiteral("zcat"), {docs});
  ASSERT_EQ(guide.ExitCode, 0) << qPrintable(guide.Output);
  EXPECT_TRUE(guide.Output.contains(QStringLiteral("## Monitoring a site")));
  const QRegularExpression link(QStringLiteral(R"(\]\(([^)#][^)]*)\))"));
  for (auto it = link.globalMatch(guide.Output); it.hasNext();)
    ADD_FAILURE() << "a link out of the guide: " << qPrintable(it.next().captured(1));

  const QString promtool = QStandardPaths::findExecutable(QStringLiteral("promtool"));
  if (promtool.isEmpty())
    GTEST_SKIP() << "promtool is not installed; the shipped rule tests were not run";
  const QString share = Installed("qsw-probe", "usr/share/qsw-probe");
  const QStringList tests = QDir(share + "/tests").entryList({"*.yaml"}, QDir::Files, QDir::Name);
  ASSERT_FALSE(tests.isEmpty());
  QStringList arguments{"test", "rules"};
  for (const QString& test : tests)
    arguments << share + "/tests/" + test;
  // From another folder: the tests find the rules by their own place.
  const RunResult run = RunTool(promtool, arguments, QDir::tempPath());
  EXPECT_EQ(run.ExitCode, 0) << qPrintable(run.Output);
  EXPECT_EQ(run.Output.count(QStringLiteral("SUCCESS")), tests.size()) << qPrintable(run.Output);
}

TEST_F(PackageTest, DesktopEntryIsValidAndStartsTheInstalledCommandWithItsIcon) {
  const QString desktop = Installed("qsw2x1", "usr/share/applications/" + AppId + ".desktop");
  const RunResult validation = RunTool(QStringLiteral("desktop-file-validate"), {desktop});
  EXPECT_EQ(validation.ExitCode, 0);
  EXPECT_EQ(validation.Output, QString());  // no warnings either

  const QString text = ReadText(desktop);
  const auto exec =
      QRegularExpression(QStringLiteral(R"(^Exec=(\S+)\s*$)"), QRegularExpression::MultilineOption)
          .match(text);
  ASSERT_TRUE(exec.hasMatch()) << qPrintable(text);
  EXPECT_TRUE(QFileInfo(Installed("qsw2x1", "usr/bin/" + exec.captured(1))).isExecutable())
      << qPrintable(exec.captured(1));
  const auto icon =
      QRegularExpression(QStringLiteral(R"(^Icon=(\S+)\s*$)"), QRegularExpression::MultilineOption)
          .match(text);
  ASSERT_TRUE(icon.hasMatch());
  const QString svg =
      Installed("qsw2x1", "usr/share/icons/hicolor/scalable/apps/" + icon.captured(1) + ".svg");
  EXPECT_TRUE(QSvgRenderer(svg).isValid()) << qPrintable(svg);
  // The PNG icons are the SVG drawn at each size: of that size, and with the SVG's
  // colours (its blue background in the middle of the left edge, transparent corners).
  for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
    const QString png =
        Installed("qsw2x1", QStringLiteral("usr/share/icons/hicolor/%1x%1/apps/").arg(size) +
                                icon.captured(1) + ".png");
    const QImage image(png);
    ASSERT_FALSE(image.isNull()) << qPrintable(png);
    EXPECT_EQ(image.size(), QSize(size, size)) << qPrintable(png);
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << size;
    const QColor inside = image.pixelColor(size / 8, size / 2);
    EXPECT_LT(std::abs(inside.red() - 0x2b) + std::abs(inside.green() - 0x4a) +
                  std::abs(inside.blue() - 0x6f),
              40)
        << size << ": " << qPrintable(inside.name());
  }
}

TEST_F(PackageTest, MetainfoIsValidWithLicenceAndThisRelease) {
  const QString metainfo = Installed("qsw2x1", "usr/share/metainfo/" + AppId + ".metainfo.xml");
  const RunResult validation =
      RunTool(QStringLiteral("appstreamcli"), {"validate", "--no-net", "--pedantic", metainfo});
  EXPECT_EQ(validation.ExitCode, 0) << qPrintable(validation.Output);
  const RunResult tree = RunTool(QStringLiteral("appstreamcli"),
                                 {"validate-tree", "--no-net", Build->Roots["qsw2x1"]});
  EXPECT_EQ(tree.ExitCode, 0) << qPrintable(tree.Output);

  const QString text = ReadText(metainfo);
  EXPECT_TRUE(text.contains(QStringLiteral("<project_license>MIT</project_license>")));
  EXPECT_TRUE(text.contains(QStringLiteral("<release version=\"" QSW_VERSION "\"")))
      << qPrintable(text);
  EXPECT_TRUE(text.contains(
      QStringLiteral("<launchable type=\"desktop-id\">%1.desktop</launchable>").arg(AppId)));
  // The release notes are this version's, dated as its changelog entry.
  const QString changelog = ReadText(SourceDir + "/debian/changelog");
  const auto entry = QRegularExpression(QStringLiteral(R"(^ -- .*>  \w+, (\d+) (\w+) (\d{4}) )"),
                                        QRegularExpression::MultilineOption)
                         .match(changelog);
  ASSERT_TRUE(entry.hasMatch()) << qPrintable(changelog.left(2000));
  const QDate date =
      QLocale(QLocale::C)
          .toDate(entry.captured(1) + " " + entry.captured(2) + " " + entry.captured(3),
                  "d MMM yyyy");
  EXPECT_TRUE(changelog.startsWith(QStringLiteral("qsw2x1 (" QSW_VERSION ")")));
  EXPECT_TRUE(text.contains(QStringLiteral("<release version=\"" QSW_VERSION "\" date=\"%1\">")
                                .arg(date.toString(Qt::ISODate))))
      << qPrintable(text);
}

// The project has no web site: nothing names a made-up one.
TEST_F(PackageTest, NoPlaceholderAddresses) {
  const QRegularExpression placeholder(
      QStringLiteral(R"(https?://[^\s"<>]*example\.(org|com|net))"));
  for (const QString& package : Packages) {
    EXPECT_EQ(Field(package, "Homepage"), QString()) << qPrintable(package);
    const QString copyright =
        ReadText(Installed(package, "usr/share/doc/" + package + "/copyright"));
    EXPECT_FALSE(placeholder.match(copyright).hasMatch()) << qPrintable(copyright);
  }
  const QString metainfo =
      ReadText(Installed("qsw2x1", "usr/share/metainfo/" + AppId + ".metainfo.xml"));
  EXPECT_FALSE(placeholder.match(metainfo).hasMatch()) << qPrintable(metainfo);
  // What the build needs only for its tests is marked so, and left out by nocheck
  // (the packages above were built so).
  const QString control = ReadText(SourceDir + "/debian/control");
  for (const char* testOnly : {"libgtest-dev", "libgmock-dev", "libcpp-httplib-dev"})
    EXPECT_TRUE(control.contains(QString::fromLatin1(testOnly) + " <!nocheck>,")) << testOnly;
}

// Where the installed command keeps a user's settings, for each way the user's
// configuration folder may be given.
struct SettingsPlaceCase {
  const char* Name;
  std::optional<std::string> XdgConfigHome;  // "{tmp}" stands for the test's folder
  const char* Expected;                      // relative to the test's folder
};

// Cases print as their names in test reports.
void PrintTo(const SettingsPlaceCase& c, std::ostream* os) { *os << c.Name; }

class InstalledSettingsTest : public PackageTest,
                              public ::testing::WithParamInterface<SettingsPlaceCase> {};

TEST_P(InstalledSettingsTest, KeepsTheSettingsInTheUsersConfigurationFolder) {
  const SettingsPlaceCase& c = GetParam();
  QTemporaryDir user;
  ASSERT_TRUE(user.isValid());
  std::optional<std::string> xdg = c.XdgConfigHome;
  // Only a value that is present is changed, so the unset and the empty case reach the program as
  // they are.
  if (xdg)
    xdg = QString::fromStdString(*xdg).replace("{tmp}", user.path()).toStdString();
  ProgramProcess process;
  // HOME names a folder that the test has not made, so the program has to create the whole path to
  // its settings. The offscreen platform lets it run without a display.
  ASSERT_TRUE(process.start(Installed("qsw2x1", "usr/bin/qsw2x1"), {},
                            {{"HOME", user.filePath("home").toStdString()},
                             {"XDG_CONFIG_HOME", xdg},
                             {"XDG_STATE_HOME", std::nullopt},
                             {"QT_QPA_PLATFORM", "offscreen"}}));
  // A SIGTERM that comes before the program handles it would kill it outright, and the exit code 0
  // expected next could not be reached.
  ASSERT_TRUE(WaitUntil([&] { return process.catchesTerminate(); })) << qPrintable(process.err());
  EXPECT_EQ(process.terminate(SIGTERM), 0) << qPrintable(process.err());

  const QString expected = user.filePath(QString::fromLatin1(c.Expected));
  EXPECT_TRUE(QFile::exists(expected)) << qPrintable(expected) << "\n"
                                       << Describe(FilesUnder(user.path()));
  // Searches the whole user folder, so a second settings file in another place fails the case even
  // when the expected one exists.
  QSet<QString> settingsFiles;
  for (const QString& file : FilesUnder(user.path()))
    if (file.endsWith(QStringLiteral(".ini")))
      settingsFiles.insert(file);
  EXPECT_EQ(settingsFiles.size(), 1) << Describe(settingsFiles);
  // The program must also report the path it uses. The comma or line break after it keeps a longer
  // path with the same beginning from matching.
  EXPECT_TRUE(process.err().contains(
      QRegularExpression("settings file " + QRegularExpression::escape(expected) + "[,\n]")))
      << qPrintable(process.err());
  // Running the program must leave nothing beside its executable, so the package's own folder
  // still holds that one file.
  EXPECT_EQ(Describe(FilesUnder(Installed("qsw2x1", "usr/libexec"))), "qsw2x1/QSW2x1");
  // The journal is state, kept apart from the settings.
  const QString journal = user.filePath(QStringLiteral("home/.local/state/qsw2x1/journal.sqlite"));
  EXPECT_TRUE(QFile::exists(journal)) << qPrintable(journal) << "\n"
                                      << Describe(FilesUnder(user.path()));
}

// Only an absolute XDG_CONFIG_HOME is followed: "{tmp}/config" leads to config/qsw2x1 in the
// test's folder. Unset, empty and relative values all fall back to .config in the home folder, as
// the XDG base directory rules have it.
INSTANTIATE_TEST_SUITE_P(
    Places, InstalledSettingsTest,
    ::testing::Values(
        SettingsPlaceCase{"XdgConfigHome", "{tmp}/config", "config/qsw2x1/QSW2x1.ini"},
        SettingsPlaceCase{"HomeConfig", std::nullopt, "home/.config/qsw2x1/QSW2x1.ini"},
        SettingsPlaceCase{"EmptyXdgConfigHome", "", "home/.config/qsw2x1/QSW2x1.ini"},
        SettingsPlaceCase{"RelativeXdgConfigHome", "relative/config",
                          "home/.config/qsw2x1/QSW2x1.ini"}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
