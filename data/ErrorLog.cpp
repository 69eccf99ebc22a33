#include "data/ErrorLog.h"

#include "data/ProgramValues.h"
#include "data/UserLocale.h"

#include <QFile>
#include <QLocale>

#include <cstdio>

using namespace Qt::StringLiterals;

QString ErrorLogFileName;
QString TerminalName;

QString LogDateTimeText(const QDateTime& when) {
    // The regional order of day, month and year, the year always with its four digits; the time
    // as hours, minutes and seconds, without the zone that a long time format may add.
    QString text = QLocale().toString(when.date(), FullYearDateFormat(QLocale()));
    if (when.time() != QTime(0, 0))
        text += u' ' + when.time().toString(u"hh:mm:ss"_s);
    return text;
}

void WriteErrorLog(const QString& text) {
    const QDateTime now = QDateTime::currentDateTime();
    QString when = LogDateTimeText(now);
    const QString record = u"\r\n==== "_s + when + u" ======== "_s + TerminalName +
                           u" ==== Vers. "_s + FileVersionText() + u"\r\n"_s + text + u"\r\n"_s;
    const QByteArray bytes = record.toLocal8Bit();

    if (ErrorLogFileName.isEmpty()) {
        std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
        std::fflush(stdout);
        return;
    }
    QFile file(ErrorLogFileName);
    if (file.open(QIODevice::Append))
        file.write(bytes);
}
