#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

struct QuantityBreak {
    int qMinima = 0;
    double sconto = 0;
};

// One article of the catalogue: a row of the central ArtGen and of the depot's Articoli.
struct Article {
    qint64 id = 0;
    qint64 idArtDep = 0;
    int category = 0;
    QString codArtDep;
    QString descrizione;
    QString marca;
    QString codiceIsp;
    std::optional<QString> codProd;
    int aliquotaIva = 22;
    int pezziPerConfezione = 1;
    QString uMis;
    double qDisponibile = 0;
    std::optional<double> qDisponibile48h;
    double qMinAcq = 0;
    qint64 prezzoListino = 0; // ten-thousandths of a euro
    std::optional<QString> note;
    QStringList barcodes; // in Tipo order, Tipo 1 first
    bool hasThumbnail = true;
    bool hasPicture = true; // full-size picture on the FTP service
    QList<QuantityBreak> breaks;
};

// An article the depot holds but the catalogue does not publish.
struct DepotArticle {
    qint64 id = 0;
    QString codice;
    QString descrizione;
    QString marca;
    QString uMis;
    int aliquotaIva = 22;
};

struct Customer {
    qint64 id = 0;
    QString ragioneSociale;
    QString indirizzo;
    QString citta;
    QString password;
    std::optional<qint64> idCliLib;
    std::optional<double> sconto;
};

struct Agent {
    qint64 id = 0;
    QString nome;
    QString password;
};

struct OrderRow {
    qint64 idArticolo = 0;
    QString descrizione;
    int quantita = 0;
    qint64 prezzo = 0; // ten-thousandths of a euro
};

// An order of the twelve months before the day the demo is made, numbered automatically in the
// series of the causale ORC, from 1 in each calendar year (the depot's registration year).
struct PastOrder {
    int numero = 0;
    QDate data;
    qint64 idCliente = 0;
    qint64 idAgente = 0;
    QList<OrderRow> rows;
};

struct Catalogue {
    QList<Article> articles;
    QList<DepotArticle> depotOnly;
    QList<Customer> customers;
    QList<Agent> agents;
    QList<PastOrder> pastOrders;
};

// The depot all rows belong to.
inline constexpr int IdDeposito = 1;

// The catalogue of `articleCount` articles drawn from `seed`, with past orders in the twelve
// months up to `today`.
Catalogue makeCatalogue(int articleCount, std::uint64_t seed, QDate today);

QString categoryName(int category);
