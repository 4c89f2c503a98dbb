#pragma once

#include <QGuiApplication>

// Pixmaps, even null ones, need a GUI application; one off screen serves every input.
inline void ensureGuiApplication()
{
    static int argc = 3;
    static char name[] = "fuzz", option[] = "-platform", platform[] = "offscreen";
    static char *argv[] = {name, option, platform, nullptr};
    if (!QCoreApplication::instance())
        new QGuiApplication(argc, argv);
}
