// norvista-icon-export: writes the icons the programs draw for themselves as
// PNG files in the desktop's icon-theme layout, so the menu shows the same
// pictures as the windows. Run at build time on Qt's off-screen platform.
//
//   norvista-icon-export OUTDIR
// makes OUTDIR/hicolor/<N>x<N>/apps/norvista.png and norvista-watchdog.png.
#include <QDir>
#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>
#include <cstdio>

#include "recorder/app/AppIcons.h"
#include "watchdog/app/WatchdogUi.h"

namespace {

bool Export(const QIcon& icon, const QString& name, const QString& outDir) {
  for (const int size : {16, 22, 24, 32, 48, 64, 128}) {
    const QString folder = QStringLiteral("%1/hicolor/%2x%2/apps").arg(outDir).arg(size);
    if (!QDir().mkpath(folder)) return false;
    // Scaled to the exact size where the icon has no picture of its own.
    const QPixmap pixmap = icon.pixmap(size, size).scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (!pixmap.save(folder + QLatin1Char('/') + name + QStringLiteral(".png"), "PNG")) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: norvista-icon-export OUTDIR\n", stderr);
    return 2;
  }
  QGuiApplication app(argc, argv);
  const QString outDir = QString::fromLocal8Bit(argv[1]);
  if (!Export(norvista::ProgramIcon(), QStringLiteral("norvista"), outDir) ||
      !Export(norvista::WatchdogIcon(), QStringLiteral("norvista-watchdog"), outDir)) {
    std::fprintf(stderr, "norvista-icon-export: cannot write below %s\n", argv[1]);
    return 1;
  }
  return 0;
}
