// MirvoCalc: entry point of the desktop program.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QMainWindow window;
  window.setWindowTitle("MirvoCalc");
  window.show();
  return app.exec();
}
