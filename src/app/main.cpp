#include <QApplication>
#include <QLabel>

#include "Version.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QB_PRODUCT_NAME);
    QLabel window(QStringLiteral(QB_PRODUCT_NAME " " QB_VERSION));
    window.show();
    return app.exec();
}
