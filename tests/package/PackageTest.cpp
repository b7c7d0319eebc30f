// The installed program as a user gets it: the staged install and the .deb hold
// the same files in their places, the desktop entry and the AppStream file pass
// their validators and point at the installed command and icon, the package's
// dependencies come from the linked libraries, and the installed command keeps
// each user's settings in the user's configuration folder.
#include <gtest/gtest.h>

#include <ostream>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QSvgRenderer>
#include <QTemporaryDir>

#include <csignal>
#include <memory>

#include "ProgramProcess.h"
#include "Version.h"

namespace {

const QString AppId = QStringLiteral(QSW_APP_ID);

// Relative to the prefix /usr.
const QSet<QString> ExpectedFiles = {
    QStringLiteral("usr/bin/qsw2x1"),
    QStringLiteral("usr/bin/qsw-devsim"),
    QStringLiteral("usr/bin/qsw-probe"),
    QStringLiteral("usr/libexec/qsw2x1/QSW2x1"),
    QStringLiteral("usr/share/applications/%1.desktop").arg(AppId),
    QStringLiteral("usr/share/icons/hicolor/scalable/apps/%1.svg").arg(AppId),
    QStringLiteral("usr/share/metainfo/%1.metainfo.xml").arg(AppId),
    QStringLiteral("usr/share/doc/qsw2x1/README.md"),
    QStringLiteral("usr/share/doc/qsw2x1/docs/screenshot.png"),
    QStringLiteral("usr/share/doc/qsw2x1/docs/monitoring.md"),
};

struct RunResult {
  int ExitCode = -1;
  QString Output;  // stdout and stderr together
};

RunResult RunTool(
    const QString& program, const QStringList& arguments,
    const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
  QProcess process;
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.setProcessEnvironment(environment);
  process.start(program, arguments);
  RunResult result;
  if (!process.waitForFinished(300000) || process.exitStatus() != QProcess::NormalExit) {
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
  QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext())
    files.insert(QDir(root).relativeFilePath(it.next()));
  return files;
}

std::string Describe(const QSet<QString>& files) {
  QStringList list(files.begin(), files.end());
  list.sort();
  return list.join('\n').toStdString();
}

// "a (>= 1), b | c" -> {"a", "b | c"}, each without its version.
QStringList Relations(const QString& field) {
  QStringList names;
  for (QString part : field.split(',', Qt::SkipEmptyParts)) {
    part.remove(QRegularExpression(QStringLiteral(R"(\s*\([^)]*\))")));
    names << part.trimmed();
  }
  return names;
}

// What SetUpTestSuite made; shared by every case.
struct Staged {
  QTemporaryDir Dir;
  QString SkipReason;
  QString Failure;
  QString StageRoot;  // DESTDIR of `cmake --install --prefix /usr`
  QString Deb;
  QString DebRoot;  // the .deb unpacked
};
std::unique_ptr<Staged> Stage;

// Removes the staged trees after the last case.
class StageCleanup : public ::testing::Environment {
public:
  void TearDown() override { Stage.reset(); }
};
::testing::Environment* const StageCleanupEnv =
    ::testing::AddGlobalTestEnvironment(new StageCleanup);

class PackageTest : public ::testing::Test {
protected:
  // Installs and packages once for every case of the process.
  static void MakeStage() {
    Stage = std::make_unique<Staged>();
    for (const char* tool :
         {"dpkg-deb", "dpkg-shlibdeps", "desktop-file-validate", "appstreamcli"}) {
      if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
        Stage->SkipReason =
            QStringLiteral("%1 is not installed (scripts/install-deps installs it)").arg(tool);
        return;
      }
    }
    const QString build = QStringLiteral(QSW_BUILD_DIR);
    Stage->StageRoot = Stage->Dir.filePath(QStringLiteral("stage"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DESTDIR"), Stage->StageRoot);
    RunResult install =
        RunTool(QStringLiteral(QSW_CMAKE), {"--install", build, "--prefix", "/usr"}, env);
    if (install.ExitCode != 0) {
      Stage->Failure = "cmake --install failed:\n" + install.Output;
      return;
    }
    const QString debDir = Stage->Dir.filePath(QStringLiteral("deb"));
    RunResult cpack =
        RunTool(QStringLiteral(QSW_CPACK),
                {"-G", "DEB", "--config", build + "/CPackConfig.cmake", "-B", debDir});
    const QStringList debs = QDir(debDir).entryList({QStringLiteral("*.deb")}, QDir::Files);
    if (cpack.ExitCode != 0 || debs.size() != 1) {
      Stage->Failure = "cpack -G DEB failed:\n" + cpack.Output;
      return;
    }
    Stage->Deb = QDir(debDir).filePath(debs.first());
    Stage->DebRoot = Stage->Dir.filePath(QStringLiteral("root"));
    RunResult unpack = RunTool(QStringLiteral("dpkg-deb"), {"-x", Stage->Deb, Stage->DebRoot});
    if (unpack.ExitCode != 0)
      Stage->Failure = "dpkg-deb -x failed:\n" + unpack.Output;
  }
  void SetUp() override {
    if (!Stage)
      MakeStage();
    if (!Stage->SkipReason.isEmpty())
      GTEST_SKIP() << qPrintable(Stage->SkipReason);
    ASSERT_TRUE(Stage->Failure.isEmpty()) << qPrintable(Stage->Failure);
  }

  static QString Field(const char* name) {
    return RunTool(QStringLiteral("dpkg-deb"), {"-f", Stage->Deb, QString::fromLatin1(name)})
        .Output.trimmed();
  }
  static QString StagedFile(const QString& path) { return Stage->StageRoot + "/" + path; }
};

TEST_F(PackageTest, InstallPutsEveryFileInItsPlaceAndNothingElse) {
  EXPECT_EQ(Describe(FilesUnder(Stage->StageRoot)), Describe(ExpectedFiles));
  for (const char* command :
       {"usr/bin/qsw2x1", "usr/bin/qsw-devsim", "usr/bin/qsw-probe", "usr/libexec/qsw2x1/QSW2x1"})
    EXPECT_TRUE(QFileInfo(StagedFile(QString::fromLatin1(command))).isExecutable()) << command;
}

TEST_F(PackageTest, DebHoldsTheSameFilesOwnedByRoot) {
  const RunResult listing = RunTool(QStringLiteral("dpkg-deb"), {"-c", Stage->Deb});
  ASSERT_EQ(listing.ExitCode, 0) << qPrintable(listing.Output);
  QSet<QString> files;
  // "-rwxr-xr-x root/root  12345 2026-12-16 06:00 ./usr/bin/qsw2x1"
  const QRegularExpression entry(
      QStringLiteral(R"(^(\S)(\S+)\s+(\S+)\s+\d+\s+\S+\s+\S+\s+\./(\S+)$)"));
  for (const QString& line : listing.Output.split('\n', Qt::SkipEmptyParts)) {
    const auto m = entry.match(line);
    ASSERT_TRUE(m.hasMatch()) << qPrintable(line);
    EXPECT_EQ(m.captured(3), QStringLiteral("root/root")) << qPrintable(line);
    if (m.captured(1) == QStringLiteral("-")) {
      files.insert(m.captured(4));
      const bool program = m.captured(4).contains(QStringLiteral("/bin/")) ||
                           m.captured(4).contains(QStringLiteral("/libexec/"));
      EXPECT_EQ(m.captured(2), program ? QStringLiteral("rwxr-xr-x") : QStringLiteral("rw-r--r--"))
          << qPrintable(line);
    }
  }
  EXPECT_EQ(Describe(files), Describe(ExpectedFiles));
}

TEST_F(PackageTest, DebDependsOnTheLinkedLibrariesAndRecommendsTheFonts) {
  EXPECT_EQ(Field("Package"), QStringLiteral("qsw2x1"));
  EXPECT_EQ(Field("Version"), QStringLiteral(QSW_VERSION));
  EXPECT_EQ(Field("Architecture"),
            RunTool(QStringLiteral("dpkg"), {"--print-architecture"}).Output.trimmed());
  EXPECT_FALSE(Field("Maintainer").isEmpty());

  const QString depends = Field("Depends");
  const QStringList names = Relations(depends);
  for (const char* library :
       {"libqt6core6", "libqt6gui6", "libqt6widgets6", "libqt6svg6", "libasound2", "libc6",
        "libstdc++6", "libsimpleini1", "libmicrohttpd12", "qt6-qpa-plugins"})
    EXPECT_TRUE(names.contains(QString::fromLatin1(library)))
        << library << " not in: " << qPrintable(depends);
  // Versions come from the libraries' symbols files, as dpkg-shlibdeps gives them.
  EXPECT_TRUE(depends.contains(QRegularExpression(QStringLiteral(R"(libqt6core6 \(>= [0-9.]+)"))))
      << qPrintable(depends);
  for (const QString& name : names)
    EXPECT_FALSE(name.contains(QStringLiteral("-dev")) || name.contains(QStringLiteral("gtest")))
        << qPrintable(name);

  EXPECT_EQ(Relations(Field("Recommends")),
            QStringList({QStringLiteral("fonts-liberation2 | fonts-liberation"),
                         QStringLiteral("fonts-dejavu-core")}));
}

TEST_F(PackageTest, DesktopEntryIsValidAndStartsTheInstalledCommandWithItsIcon) {
  const QString desktop =
      StagedFile(QStringLiteral("usr/share/applications/%1.desktop").arg(AppId));
  const RunResult validation = RunTool(QStringLiteral("desktop-file-validate"), {desktop});
  EXPECT_EQ(validation.ExitCode, 0);
  EXPECT_EQ(validation.Output, QString());  // no warnings either

  QFile file(desktop);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(file.readAll());
  const auto exec =
      QRegularExpression(QStringLiteral(R"(^Exec=(\S+)\s*$)"), QRegularExpression::MultilineOption)
          .match(text);
  ASSERT_TRUE(exec.hasMatch()) << qPrintable(text);
  EXPECT_TRUE(QFileInfo(StagedFile("usr/bin/" + exec.captured(1))).isExecutable())
      << qPrintable(exec.captured(1));
  const auto icon =
      QRegularExpression(QStringLiteral(R"(^Icon=(\S+)\s*$)"), QRegularExpression::MultilineOption)
          .match(text);
  ASSERT_TRUE(icon.hasMatch());
  const QString svg =
      StagedFile("usr/share/icons/hicolor/scalable/apps/" + icon.captured(1) + ".svg");
  EXPECT_TRUE(QSvgRenderer(svg).isValid()) << qPrintable(svg);
}

TEST_F(PackageTest, MetainfoIsValidWithScreenshotAndThisRelease) {
  const QString metainfo =
      StagedFile(QStringLiteral("usr/share/metainfo/%1.metainfo.xml").arg(AppId));
  const RunResult validation =
      RunTool(QStringLiteral("appstreamcli"), {"validate", "--no-net", metainfo});
  EXPECT_EQ(validation.ExitCode, 0) << qPrintable(validation.Output);
  const RunResult tree =
      RunTool(QStringLiteral("appstreamcli"), {"validate-tree", "--no-net", Stage->StageRoot});
  EXPECT_EQ(tree.ExitCode, 0) << qPrintable(tree.Output);

  QFile file(metainfo);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(file.readAll());
  EXPECT_TRUE(text.contains(QStringLiteral("<release version=\"" QSW_VERSION "\"")))
      << qPrintable(text);
  EXPECT_TRUE(text.contains(
      QStringLiteral("<launchable type=\"desktop-id\">%1.desktop</launchable>").arg(AppId)));
  EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral(
      R"(<screenshot type="default">\s*<caption>[^<]+</caption>\s*<image>https://[^<]+\.png</image>)"))))
      << qPrintable(text);
}

TEST_F(PackageTest, InstalledCommandShowsItsVersionWithoutDisplay) {
  ProgramProcess process;
  ASSERT_TRUE(process.start(Stage->DebRoot + "/usr/bin/qsw2x1", {"--version"},
                            {{"HOME", Stage->Dir.filePath("home-version").toStdString()},
                             {"XDG_CONFIG_HOME", std::nullopt},
                             {"QT_QPA_PLATFORM", std::nullopt},
                             {"DISPLAY", std::nullopt},
                             {"WAYLAND_DISPLAY", std::nullopt}}));
  EXPECT_EQ(process.waitForExit(), 0) << qPrintable(process.err());
  EXPECT_EQ(process.out(), QStringLiteral("QSW2x1 " QSW_VERSION "\n"));
}

TEST_F(PackageTest, InstalledProbeRunsFromThePackage) {
  ProgramProcess process;
  ASSERT_TRUE(process.start(Stage->DebRoot + "/usr/bin/qsw-probe", {"--version"}, {}));
  EXPECT_EQ(process.waitForExit(), 0) << qPrintable(process.err());
  EXPECT_EQ(process.out(), QStringLiteral("qsw-probe " QSW_VERSION "\n"));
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
  if (xdg)
    xdg = QString::fromStdString(*xdg).replace("{tmp}", user.path()).toStdString();
  ProgramProcess process;
  ASSERT_TRUE(process.start(Stage->DebRoot + "/usr/bin/qsw2x1", {},
                            {{"HOME", user.filePath("home").toStdString()},
                             {"XDG_CONFIG_HOME", xdg},
                             {"XDG_STATE_HOME", std::nullopt},
                             {"QT_QPA_PLATFORM", "offscreen"}}));
  ASSERT_TRUE(WaitFor([&] { return process.catchesTerminate(); })) << qPrintable(process.err());
  EXPECT_EQ(process.terminate(SIGTERM), 0) << qPrintable(process.err());

  const QString expected = user.filePath(QString::fromLatin1(c.Expected));
  EXPECT_TRUE(QFile::exists(expected)) << qPrintable(expected) << "\n"
                                       << Describe(FilesUnder(user.path()));
  QSet<QString> settingsFiles;
  for (const QString& file : FilesUnder(user.path()))
    if (file.endsWith(QStringLiteral(".ini")))
      settingsFiles.insert(file);
  EXPECT_EQ(settingsFiles.size(), 1) << Describe(settingsFiles);
  EXPECT_TRUE(process.err().contains("settings file " + expected + "\n"))
      << qPrintable(process.err());
  EXPECT_EQ(Describe(FilesUnder(Stage->DebRoot + "/usr/libexec")), "qsw2x1/QSW2x1");
  // The journal is state, kept apart from the settings.
  const QString journal = user.filePath(QStringLiteral("home/.local/state/qsw2x1/journal.sqlite"));
  EXPECT_TRUE(QFile::exists(journal)) << qPrintable(journal) << "\n"
                                      << Describe(FilesUnder(user.path()));
}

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
