/*
  quellan_demodata: the demo data of the server kit.

    quellan_demodata --out DIR [--articles N] [--seed S] [--today YYYY-MM-DD] [--pictures]

  Writes DIR/central-data.sql and DIR/depot-data.sql, for databases made from
  server/sql/central.sql and server/sql/depot.sql, and with --pictures the full-size pictures
  DIR/pictures/<IdArtDep>.jpg that the FTP service hands out. The scripts are ISO8859_1 text and
  must be run with that connection character set; server/create-databases does all of this.
  N defaults to 3000, S to 1; --today is the day the demo is made, which the past orders' dates
  follow, the current date unless given. The same arguments with the same day always give the
  same files.

  Whatever the seed, the data holds:
  - customer 1001, password 'demo', city Bologna: cart owner (CliLib.ID) 5001, 10% discount;
  - customer 1002, password 'demo', city Modena: no CliLib row (the shop makes one the first time
    something goes into the cart) and no discount; GEN_CliLib_ID stands at the last demo owner;
  - agent 501, password 'agente';
  - article ID 1 (with N >= 1): quantity breaks of 5% from 10 units and 10% from 50 units;
  - articles ID 4 and ID 7 (with N >= 7) share a barcode; article ID 10 (with N >= 10) holds
    its barcode twice, as Tipo 1 and Tipo 2;
  - brands in several spellings: the catalogue has Fila and FILA, "abc " and ABC; articles the
    depot keeps off the catalogue add " Bic", "Fila ", " fila", "abc", " Splendor " and "l'oro";
  - with N >= 1, twelve orders in series W, one a month in the twelve months up to the day the
    demo is made (after the same day a year back, none after it), so that customer 1001 has
    regular articles; numbered from 1 in each calendar year, with the series row of each year
    at its last number. The first, third, ... eleventh are customer 1001's, the others other
    customers'; the eleventh, customer 1001's newest, also holds an article the depot keeps off
    the catalogue.
  Articles without a thumbnail and articles whose full-size picture is missing are part of it.
*/

#include "Catalogue.h"
#include "DataScripts.h"
#include "Pictures.h"

#include <QCommandLineParser>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QGuiApplication>

#include <cstdio>
#include <exception>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

constexpr int MaxArticles = 1000000;

void writePictures(const Catalogue& catalogue, const QString& dir) {
    if (!QDir().mkpath(dir)) {
        throw std::runtime_error("cannot create " + dir.toStdString());
    }
    for (const Article& article : catalogue.articles) {
        if (!article.hasPicture) {
            continue;
        }
        QFile file(dir + u'/' + QString::number(article.idArtDep) + u".jpg"_s);
        const QByteArray jpeg = pictureJpeg(article);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(jpeg) != jpeg.size()) {
            throw std::runtime_error("cannot write " + file.fileName().toStdString() + ": " +
                                     file.errorString().toStdString());
        }
    }
}

} // namespace

int main(int argc, char* argv[]) {
    // Pictures are drawn off screen; the text on them needs the fonts of a GUI application.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    QCommandLineParser parser;
    parser.setApplicationDescription(u"Writes the demo data of the Quellan server kit."_s);
    parser.addHelpOption();
    const QCommandLineOption outOption(u"out"_s, u"Folder for the data scripts."_s, u"DIR"_s);
    const QCommandLineOption articlesOption(u"articles"_s, u"Number of articles (3000)."_s, u"N"_s,
                                            u"3000"_s);
    const QCommandLineOption seedOption(u"seed"_s, u"Seed of the data (1)."_s, u"S"_s, u"1"_s);
    const QCommandLineOption todayOption(
        u"today"_s, u"The day the demo is made, which the past orders precede (today)."_s,
        u"YYYY-MM-DD"_s, QDate::currentDate().toString(Qt::ISODate));
    const QCommandLineOption picturesOption(u"pictures"_s,
                                            u"Also write DIR/pictures/<IdArtDep>.jpg."_s);
    parser.addOptions({outOption, articlesOption, seedOption, todayOption, picturesOption});
    parser.process(app);

    bool articlesOk = false;
    const int articles = parser.value(articlesOption).toInt(&articlesOk);
    bool seedOk = false;
    const auto seed = static_cast<std::uint64_t>(parser.value(seedOption).toULongLong(&seedOk));
    if (!parser.isSet(outOption) || !parser.positionalArguments().isEmpty()) {
        std::fputs("quellan_demodata: --out DIR is required\n", stderr);
        parser.showHelp(2);
    }
    if (!articlesOk || articles < 0 || articles > MaxArticles) {
        std::fprintf(stderr, "quellan_demodata: --articles must be a number from 0 to %d\n",
                     MaxArticles);
        return 2;
    }
    if (!seedOk) {
        std::fputs("quellan_demodata: --seed must be a non-negative number\n", stderr);
        return 2;
    }
    const QDate today = QDate::fromString(parser.value(todayOption), Qt::ISODate);
    if (!today.isValid()) {
        std::fputs("quellan_demodata: --today must be a date as YYYY-MM-DD\n", stderr);
        return 2;
    }

    try {
        const QString out = parser.value(outOption);
        if (!QDir().mkpath(out)) {
            throw std::runtime_error("cannot create " + out.toStdString());
        }
        const Catalogue catalogue = makeCatalogue(articles, seed, today);
        writeCentralData(catalogue, out + u"/central-data.sql"_s, seed);
        writeDepotData(catalogue, out + u"/depot-data.sql"_s, seed);
        if (parser.isSet(picturesOption)) {
            writePictures(catalogue, out + u"/pictures"_s);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "quellan_demodata: %s\n", error.what());
        return 1;
    }
    return 0;
}
