// A generic plugin that any Qt program loads at start with QT_QPA_GENERIC_PLUGINS=firstpaint
// (and this folder's parent on QT_PLUGIN_PATH): it prints the wall clock, in nanoseconds, once
// the first top-level window has been painted, and ends the process there. bench/run uses it to
// time the real program and its baselines as whole processes, from their start to their first
// painted window.
#include <QCoreApplication>
#include <QEvent>
#include <QGenericPlugin>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

class FirstPaintFilter : public QObject
{
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !seen) {
            auto *widget = qobject_cast<QWidget *>(watched);
            if (widget && widget->isWindow()) {
                seen = true;
                // The children paint in the same pass; the next turn of the loop has the window
                // on screen.
                QTimer::singleShot(0, [] {
                    timespec now {};
                    clock_gettime(CLOCK_REALTIME, &now);
                    std::printf("%lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL
                                              + now.tv_nsec);
                    std::fflush(stdout);
                    std::_Exit(0);
                });
            }
        }
        return false;
    }

private:
    bool seen = false;
};

} // namespace

class FirstPaintPlugin : public QGenericPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "firstpaint.json")

public:
    QObject *create(const QString &, const QString &) override
    {
        auto *filter = new FirstPaintFilter;
        QCoreApplication::instance()->installEventFilter(filter);
        return filter;
    }
};

#include "firstpaint.moc"
