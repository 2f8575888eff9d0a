/*
 * Returns the theme's icon, falling back on built-in PNGs in eight sizes from 16 to 256 pixels.
 */
#include "app/main_window/ApplicationIcon.h"

namespace qb {

QIcon ApplicationIcon() {
    QIcon builtIn;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        builtIn.addFile(QStringLiteral(":/icons/quillbarrow-%1.png").arg(size));
    return QIcon::fromTheme(QStringLiteral("quillbarrow"), builtIn);
}

}  // namespace qb
