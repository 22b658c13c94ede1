// hh: the help viewer of MirvoCalc, our stand-in for the desktop's HTML help viewer. It shows the
// HTML file named by its one argument and ends when its window is closed (exit code 0); a file
// that cannot be read is said so in the window.
#include <QApplication>
#include <QFileInfo>
#include <QTextBrowser>
#include <QUrl>

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QTextBrowser browser;
  browser.setObjectName("helpBrowser");
  browser.setWindowTitle("MirvoCalc Help");
  browser.setOpenExternalLinks(false);
  browser.resize(760, 640);
  const QString path = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
  const QFileInfo file(path);
  if (path.isEmpty() || !file.isReadable() || !file.isFile()) {
    browser.setPlainText(path.isEmpty() ? QStringLiteral("No help file was given to the help viewer.")
                                        : QStringLiteral("The help file '%1' cannot be read. Reinstall MirvoCalc "
                                                         "or look for the file in its program folder.")
                                              .arg(path));
  } else {
    browser.setSearchPaths({file.absolutePath()});
    browser.setSource(QUrl::fromLocalFile(file.absoluteFilePath()));
  }
  browser.show();
  return app.exec();
}
