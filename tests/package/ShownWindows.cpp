#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QWidget>

using namespace Qt::StringLiterals;

// Writes a line for every window that the program shows, to the file that the environment variable
// QUELLAN_SHOWN_WINDOWS names: the window's title, a tab, and the texts of its labels, each line
// break of them a blank, joined by " | ". It only watches, as a screen reader would.

namespace {

class ShownWindows : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            const auto* widget = static_cast<const QWidget*>(watched);
            if (widget->isWindow())
                record(*widget);
        }
        return false;
    }

private:
    static void record(const QWidget& window) {
        QStringList texts;
        for (const QLabel* label : window.findChildren<QLabel*>()) {
            if (!label->text().isEmpty())
                texts << label->text();
        }
        QString line = window.windowTitle() + u'\t' + texts.join(u" | "_s);
        line.replace(u'\r', u' ').replace(u'\n', u' ');
        QFile file(qEnvironmentVariable("QUELLAN_SHOWN_WINDOWS"));
        if (file.open(QIODevice::Append))
            file.write((line + u'\n').toUtf8());
    }
};

void watchTheWindows() {
    QCoreApplication::instance()->installEventFilter(
        new ShownWindows(QCoreApplication::instance()));
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(watchTheWindows)
