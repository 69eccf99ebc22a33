/*
 * Turns a generated Catalogue into two SQL data scripts, one for the central database and one for
 * the depot, each written through an SqlScript that batches the commits. Every value goes through
 * the sql* literal helpers before it is joined into an INSERT, so quoting, NULLs, dates and money
 * are formatted in one place. Both writers start with the same header comment. The depot script
 * depends on statement order: each TDoc insert advances GEN_TDoc_ID, and the RDoc inserts right
 * after it read that same value back, so an order's rows must directly follow its head.
 */
#include "DataScripts.h"

#include "Catalogue.h"
#include "Pictures.h"
#include "SqlScript.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Shared by both scripts, so each file records the article count and seed that produced it and the
// connection character set it must be loaded with.
QString header(const Catalogue& catalogue, std::uint64_t seed) {
    return u"Demo data written by quellan_demodata: "_s +
           QString::number(catalogue.articles.size()) + u" articles, seed "_s +
           QString::number(seed) +
           u". Text in ISO8859_1: load it with the connection character set ISO8859_1."_s;
}

QString num(qint64 value) {
    return QString::number(value);
}

} // namespace

void writeCentralData(const Catalogue& catalogue, const QString& fileName, std::uint64_t seed) {
    SqlScript script(fileName);
    script.comment(header(catalogue, seed));
    // Every row of both scripts belongs to the single depot IdDeposito, formatted once here.
    const QString depot = QString::number(IdDeposito);

    for (const Article& a : catalogue.articles) {
        // sqlBlob turns an empty array into NULL, so an article with hasThumbnail false gets
        // Immagine NULL and no picture is drawn for it.
        script.statement(
            u"INSERT INTO ArtGen (ID, IdArtDep, IdDeposito, CodArtDep, Descrizione, Marca, "
            "CodiceISP, CodProd, AliquotaIVA, PezziPerConfezione, UMis, QDisponibile, "
            "QDisponibile48H, QMinAcq, PrezzoListino, Note, Immagine) VALUES ("_s +
            num(a.id) + u", "_s + num(a.idArtDep) + u", "_s + depot + u", "_s +
            sqlText(a.codArtDep) + u", "_s + sqlText(a.descrizione) + u", "_s + sqlText(a.marca) +
            u", "_s + sqlText(a.codiceIsp) + u", "_s + sqlText(a.codProd) + u", "_s +
            num(a.aliquotaIva) + u", "_s + num(a.pezziPerConfezione) + u", "_s + sqlText(a.uMis) +
            u", "_s + sqlNumber(a.qDisponibile) + u", "_s + sqlNumber(a.qDisponibile48h) + u", "_s +
            sqlNumber(a.qMinAcq) + u", "_s + sqlMoney(a.prezzoListino) + u", "_s + sqlText(a.note) +
            u", "_s + sqlBlob(a.hasThumbnail ? thumbnailJpeg(a) : QByteArray()) + u')');
        // Tipo counts from 1 in list order, so barcodes[0] is Tipo 1. A barcode listed twice gives
        // two rows that differ only in Tipo, and an article without barcodes gives none.
        for (qsizetype tipo = 1; tipo <= a.barcodes.size(); ++tipo) {
            script.statement(
                u"INSERT INTO BarGen (IdDeposito, IdArtDep, Tipo, Barcode) VALUES ("_s + depot +
                u", "_s + num(a.idArtDep) + u", "_s + num(tipo) + u", "_s +
                sqlText(a.barcodes[tipo - 1]) + u')');
        }
        // Breaks key on the central id, while barcodes key on depot plus idArtDep.
        for (const QuantityBreak& b : a.breaks) {
            script.statement(u"INSERT INTO ArtGenScaglioni (IdArtGen, QMinima, Sconto) VALUES ("_s +
                             num(a.id) + u", "_s + num(b.qMinima) + u", "_s + sqlNumber(b.sconto) +
                             u')');
        }
    }

    // Highest CliLib.ID written; it stays 0 when no customer has an owner row, and the generator
    // is then set to 0.
    qint64 lastOwner = 0;
    for (const Customer& c : catalogue.customers) {
        // Only customers with idCliLib get a CliLib row here; a missing sconto likewise writes no
        // discount row.
        if (c.idCliLib) {
            script.statement(u"INSERT INTO CliLib (ID, IdClienteLib) VALUES ("_s +
                             num(*c.idCliLib) + u", "_s + num(c.id) + u')');
            lastOwner = std::max(lastOwner, *c.idCliLib);
        }
        if (c.sconto) {
            script.statement(u"INSERT INTO ClientiSconti (IdCliente, Sconto) VALUES ("_s +
                             num(c.id) + u", "_s + sqlNumber(*c.sconto) + u')');
        }
    }
    // The owner rows the shop makes take the keys after these.
    script.statement(u"SET GENERATOR GEN_CliLib_ID TO "_s + num(lastOwner));
    // Without this, statements after the last full batch are never committed.
    script.finish();
}

void writeDepotData(const Catalogue& catalogue, const QString& fileName, std::uint64_t seed) {
    SqlScript script(fileName);
    script.comment(header(catalogue, seed));

    // Catalogue articles and depot-only articles fill the same Articoli table. Catalogue articles
    // are keyed by idArtDep, so they match ArtGen.IdArtDep in the central script.
    const auto insertArticolo = [&script](qint64 id, const QString& codice,
                                          const QString& descrizione, const QString& marca,
                                          const QString& uMis, int aliquotaIva) {
        script.statement(
            u"INSERT INTO Articoli (ID, Codice, Descrizione, Marca, UMis, AliquotaIVA) VALUES ("_s +
            num(id) + u", "_s + sqlText(codice) + u", "_s + sqlText(descrizione) + u", "_s +
            sqlText(marca) + u", "_s + sqlText(uMis) + u", "_s + num(aliquotaIva) + u')');
    };
    for (const Article& a : catalogue.articles) {
        insertArticolo(a.idArtDep, a.codArtDep, a.descrizione, a.marca, a.uMis, a.aliquotaIva);
    }
    for (const DepotArticle& a : catalogue.depotOnly) {
        insertArticolo(a.id, a.codice, a.descrizione, a.marca, a.uMis, a.aliquotaIva);
    }

    for (const Customer& c : catalogue.customers) {
        script.statement(
            u"INSERT INTO Clienti (ID, RagioneSociale, Indirizzo, Nome_Citta, Password) VALUES ("_s +
            num(c.id) + u", "_s + sqlText(c.ragioneSociale) + u", "_s + sqlText(c.indirizzo) +
            u", "_s + sqlText(c.citta) + u", "_s + sqlText(c.password) + u')');
    }
    for (const Agent& a : catalogue.agents) {
        script.statement(u"INSERT INTO Agenti (ID, Nome, Password) VALUES ("_s + num(a.id) +
                         u", "_s + sqlText(a.nome) + u", "_s + sqlText(a.password) + u')');
    }

    // Past orders take document type, series and counterparty kind from the causale ORC, and
    // their numbering flag from the trigger, as every other writer does.
    for (qsizetype i = 0; i < catalogue.pastOrders.size(); ++i) {
        // An index loop because lastOfItsYear has to look at the following order.
        const PastOrder& o = catalogue.pastOrders[i];
        // TipoDoc, SerieDoc and Controparte come from the Causali row ORC; without that row the
        // SELECT yields nothing and no head is inserted. DataReg repeats DataDoc, and the delivery
        // date is two days after it.
        script.statement(
            u"INSERT INTO TDoc (ID, Codcausale, TipoDoc, SerieDoc, NumDoc, DataDoc, DataReg, "
            "Controparte, IdControparte, IdAgente, Ordine_DataConsegna) "
            "SELECT NEXT VALUE FOR GEN_TDoc_ID, Codice, TipoDoc, SerieDoc, "_s +
            num(o.numero) + u", "_s + sqlDate(o.data) + u", "_s + sqlDate(o.data) +
            u", Controparte, "_s + num(o.idCliente) + u", "_s + num(o.idAgente) + u", "_s +
            sqlDate(o.data.addDays(2)) + u" FROM Causali WHERE Codice = 'ORC'"_s);
        // Pos numbers rows from 1 within each order. GEN_ID with increment 0 reads the generator
        // without advancing it, so each row points at the TDoc inserted just before.
        int pos = 0;
        for (const OrderRow& r : o.rows) {
            script.statement(
                u"INSERT INTO RDoc (IdTDoc, IdArticolo, Pos, CodPdc, Descrizione, "
                "Quantita, ImportoUnitInput, Omaggio) VALUES (GEN_ID(GEN_TDoc_ID, 0), "_s +
                num(r.idArticolo) + u", "_s + num(++pos) + u", '', "_s + sqlText(r.descrizione) +
                u", "_s + num(r.quantita) + u", "_s + sqlMoney(r.prezzo) + u", 'F')"_s);
        }
        // The series row of each year holds its last number, so that the shop's next order of
        // that year takes the one after it.
        const bool lastOfItsYear = i + 1 == catalogue.pastOrders.size() ||
                                   catalogue.pastOrders[i + 1].data.year() != o.data.year();
        // Relies on the orders of one year being adjacent in pastOrders. For example, with orders
        // in November and December of one year and then January of the next, only the December
        // order writes its year's row, with its number.
        if (lastOfItsYear) {
            script.statement(u"INSERT INTO SerieDocumenti (Anno, Serie, Numero, Data, Descrizione) "
                             "SELECT "_s +
                             num(o.data.year()) + u", SerieDoc, "_s + num(o.numero) + u", "_s +
                             sqlDate(o.data) +
                             u", 'Ordini da Clienti' FROM Causali WHERE Codice = 'ORC'"_s);
        }
    }
    script.finish();
}
