/*
 * Builds a whole demo dataset (articles, depot-only articles, customers, agents and past orders)
 * from one seeded Random, so that a given seed and day always give the same catalogue.
 * makeCatalogue is the only entry point that draws numbers: it makes the articles one by one, then
 * forces a few fixed rows, then makes the other tables, all from one random stream. Product texts,
 * brands and notes come from the static tables below; the helpers expand them, derive codes and
 * barcodes, and choose availability and purchase quantities. Any change in the number or order of
 * draws shifts every value drawn after it for the same seed.
 */
#include "Catalogue.h"

#include "Random.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// A product line. The text may hold choices, "{a|b|c}", of which one is taken per article.
struct Product {
    // Every article drawn from this line gets this text pattern, rate and unit; only its price
    // varies between lines.
    const char* text;
    int aliquotaIva;
    const char* uMis;
    // Inclusive bounds passed to Random::between; makeArticle then multiplies the drawn value by
    // 100 and, for "CF", by the pack factor.
    int priceMinCents;
    int priceMaxCents;
};

// A brand, with the other spellings the depot's clerks type for it; the first is the usual one.
struct Brand {
    // Only the first spelling feeds codProd; articles show one of the others in 35% of draws when
    // there are any.
    std::vector<const char*> spellings;
};

// The position of a Category in categories() is the number stored in Article::category and passed
// to categoryName.
struct Category {
    const char* name;
    const char* code;
    // The shares of all categories add up to 100, which pickCategory relies on to map a roll of 0
    // to 99 onto a category.
    int share; // percent of the catalogue
    std::vector<Brand> brands;
    std::vector<Product> products;
    // Category-specific sentences; makeNote mixes them with commonNotes.
    std::vector<const char*> notes;
};

// Built once on the first call as a function-local static, so the returned reference stays valid
// for the rest of the program.
const std::vector<Category>& categories() {
    static const std::vector<Category> list = {
        {"Cancelleria",
         "CA",
         24,
         {{{"Fila", "FILA"}},
          {{"Bic"}},
          {{"Stilo"}},
          {{"Cartotecnica Rossi"}},
          {{"Pigna"}},
          {{"abc ", "ABC"}}},
         {{"Penna a sfera {blu|nera|rossa|verde} punta {media|fine}", 22, "PZ", 25, 180},
          {"Penna gel {blu|nera|rossa} 0,7 mm", 22, "PZ", 90, 320},
          {"Matita grafite {HB|2B|H} con gommino", 22, "PZ", 20, 90},
          {"Evidenziatore {giallo|verde|rosa|arancio}", 22, "PZ", 60, 150},
          {"Quaderno A4 {a righe|a quadretti 5 mm|a quadretti 4 mm} 80 fogli", 22, "PZ", 90, 350},
          {"Risma carta per fotocopie A4 80 g (500 fogli)", 22, "CF", 380, 690},
          {"Cucitrice da tavolo passo 24/6", 22, "PZ", 490, 1590},
          {"Punti metallici 24/6 (conf. 1000 pz)", 22, "CF", 50, 140},
          {"Gomma per cancellare bianca", 22, "PZ", 20, 90},
          {"Nastro adesivo trasparente 19 mm x 33 m", 22, "PZ", 60, 190},
          {"Forbici da ufficio {17|21|25} cm", 22, "PZ", 150, 690},
          {"Raccoglitore ad anelli dorso {5|8} cm {blu|nero|rosso|verde}", 22, "PZ", 180, 490},
          {"Agenda settimanale lunedì-domenica {blu|nera|bordeaux}", 22, "PZ", 490, 1890},
          {"Colla stick {10|20|40} g", 22, "PZ", 70, 290},
          {"Cartellina con elastico {blu|gialla|rossa|verde}", 22, "PZ", 60, 190},
          {"Blocco note adesivo 76x76 mm {giallo|assortito}", 22, "CF", 90, 390}},
         {"Ricaricabile con refill standard.",
          "Inchiostro a base d'olio, asciuga in pochi secondi.",
          "Ideale per la scuola e l'ufficio.", "Impugnatura morbida, non affatica la mano.",
          "Carta certificata FSC proveniente da foreste gestite in modo responsabile.",
          "Disponibile anche in altri colori su richiesta."}},
        {"Casalinghi e pulizia",
         "CS",
         22,
         {{{"Splendor"}}, {{"Casa Bella"}}, {{"Lucentis"}}, {{"Pulità"}}, {{"Domus"}}},
         {{"Detersivo per l'acciaio {500|750} ml", 22, "PZ", 190, 450},
          {"Detersivo per piatti al limone 1 l", 22, "PZ", 120, 290},
          {"Sgrassatore universale spray 750 ml", 22, "PZ", 150, 350},
          {"Spugna abrasiva (conf. {3|6} pz)", 22, "CF", 90, 290},
          {"Panno in microfibra {blu|giallo|rosa|verde} 40x40 cm", 22, "PZ", 80, 250},
          {"Sacchi per l'immondizia 70x110 cm (conf. 20 pz)", 22, "CF", 190, 450},
          {"Carta igienica 2 veli (conf. {4|10} rotoli)", 22, "CF", 190, 590},
          {"Guarnizione per oblò lavatrice", 22, "PZ", 1290, 2990},
          {"Candeggina delicata 2 l", 22, "PZ", 110, 250},
          {"Scopa per esterni con manico", 22, "PZ", 390, 990},
          {"Secchio con strizzatore 12 l", 22, "PZ", 490, 1290},
          {"Ammorbidente concentrato {alla lavanda|al muschio bianco|ai fiori d'arancio}", 22, "PZ",
           190, 490},
          {"Pellicola trasparente per alimenti 30 m", 22, "PZ", 90, 250},
          {"Tovaglioli di carta 33x33 cm (conf. 50 pz)", 22, "CF", 90, 250},
          {"Detergente pavimenti sfuso", 22, "LT", 90, 190}},
         {"Tenere fuori dalla portata dei bambini.", "Non miscelare con altri prodotti.",
          "Profumazione delicata e persistente.",
          "Formula concentrata: basta un tappo per un secchio d'acqua.",
          "Adatto anche alle superfici più delicate.", "Confezione riciclabile al 100%."}},
        {"Alimentari",
         "AL",
         22,
         {{{"L'Oro"}},
          {{"Dolce Colle"}},
          {{"Molino Verdi"}},
          {{"Aurora"}},
          {{"Sapori del Sud"}},
          {{"Gallo Alimentari"}}},
         {{"Caffè macinato per moka {250|500} g", 22, "PZ", 290, 690},
          {"Caffè in grani miscela {classica|intensa} 1 kg", 22, "PZ", 1190, 2190},
          {"Tè verde in filtri (conf. 20 pz)", 22, "CF", 150, 350},
          {"Pasta di semola {spaghetti|penne rigate|fusilli|rigatoni} 500 g", 4, "PZ", 60, 190},
          {"Farina di grano tenero tipo 00 1 kg", 4, "PZ", 60, 150},
          {"Farina di grano tenero tipo 00 sfusa", 4, "KG", 45, 90},
          {"Olio extravergine d'oliva {500 ml|1 l}", 4, "PZ", 490, 1290},
          {"Olio di semi di girasole sfuso", 4, "LT", 190, 350},
          {"Passata di pomodoro 700 g", 4, "PZ", 80, 190},
          {"Ragù alla bolognese 400 g", 10, "PZ", 190, 390},
          {"Tiramisù surgelato 500 g", 10, "PZ", 390, 790},
          {"Biscotti frollini al burro 350 g", 10, "PZ", 150, 350},
          {"Preparato per frappé {alla fragola|alla banana|al cioccolato}", 10, "PZ", 190, 390},
          {"Latte UHT parzialmente scremato 1 l", 4, "PZ", 80, 150},
          {"Riso Carnaroli 1 kg", 4, "PZ", 190, 390},
          {"Cioccolato fondente 70% 100 g", 10, "PZ", 120, 290},
          {"Acqua minerale naturale 1,5 l (conf. 6 pz)", 22, "CF", 150, 390}},
         {"Conservare in luogo fresco e asciutto.", "Può contenere tracce di frutta a guscio.",
          "Prodotto in Italia con materie prime selezionate.",
          "Una volta aperto, consumare entro tre giorni.", "Senza coloranti né conservanti.",
          "Ideale per bar, ristoranti e comunità."}},
        {"Ferramenta",
         "FE",
         20,
         {{{"Utensil Pro"}},
          {{"Bullonix"}},
          {{"Vitalba"}},
          {{"Elettra"}},
          {{"Colorificio Blu"}},
          {{"Ferramenta Nord"}}},
         {{"Viti autofilettanti {3x20|4x30|5x40} mm (conf. 100 pz)", 22, "CF", 190, 590},
          {"Tasselli in nylon {6|8|10} mm (conf. 50 pz)", 22, "CF", 190, 490},
          {"Martello da carpentiere 500 g", 22, "PZ", 690, 1590},
          {"Cacciavite a taglio {3|5|6} mm", 22, "PZ", 190, 590},
          {"Nastro isolante {nero|rosso|blu} 19 mm", 22, "PZ", 60, 190},
          {"Lampadina LED E27 {9|12|15} W luce {calda|fredda}", 22, "PZ", 190, 590},
          {"Prolunga elettrica 5 m con 3 prese", 22, "PZ", 590, 1290},
          {"Colla cianoacrilica 3 g", 22, "PZ", 90, 290},
          {"Guanti da lavoro in nitrile taglia {M|L|XL}", 22, "PZ", 150, 450},
          {"Vernice smalto all'acqua {bianco|nero|verde} 750 ml", 22, "PZ", 790, 1890},
          {"Pennello piatto {30|50|70} mm", 22, "PZ", 150, 490},
          {"Metro a nastro 5 m", 22, "PZ", 290, 890},
          {"Lucchetto in ottone 40 mm", 22, "PZ", 390, 990},
          {"Filo di ferro zincato 1,5 mm", 22, "KG", 390, 690}},
         {"Acciaio temprato, resistente alla corrosione.", "Conforme alle norme CE.",
          "Usare sempre guanti e occhiali di protezione.",
          "Adatto all'uso professionale e al fai da te.", "Garanzia di due anni.",
          "Ricambi disponibili su ordinazione."}},
        {"Igiene personale",
         "IG",
         12,
         {{{"Morbidea"}}, {{"Fresco"}}, {{"Igienix"}}, {{"Bianca Neve"}}},
         {{"Sapone liquido mani {all'aloe|alla lavanda|neutro} 500 ml", 22, "PZ", 120, 290},
          {"Shampoo per capelli {normali|grassi|secchi} 250 ml", 22, "PZ", 150, 390},
          {"Dentifricio al fluoro 75 ml", 22, "PZ", 90, 250},
          {"Spazzolino da denti setole {morbide|medie}", 22, "PZ", 90, 290},
          {"Fazzoletti di carta (conf. 10 pz)", 22, "CF", 60, 150},
          {"Bagnoschiuma idratante 750 ml", 22, "PZ", 150, 350},
          {"Cerotti assortiti (conf. 20 pz)", 10, "CF", 150, 390}},
         {"Dermatologicamente testato.", "Senza parabeni.", "Profumazione fresca e delicata.",
          "Adatto a tutta la famiglia.", "Evitare il contatto con gli occhi."}},
    };
    // Five categories, each with at most six brands; makeCatalogue sizes barcodeCounters on the
    // assumption of fewer than ten brands per category.
    return list;
}

// Sentences that can end up in the note of an article of any category.
const std::vector<const char*> commonNotes = {
    "Prodotto di qualità, ideale per l'uso quotidiano.",
    "Perché scegliere questo articolo? Perché dura di più e costa meno.",
    "Consegna in 48 ore per gli ordini confermati entro le 13.",
    "Articolo soggetto a disponibilità del fornitore.",
    "Imballo da banco pronto per l'esposizione.",
    "Il prezzo può variare in base alla quantità acquistata.",
    "Scheda tecnica e scheda di sicurezza disponibili presso l'ufficio commerciale.",
    "Così com'è, senza ulteriori lavorazioni.",
    "Lunedì e giovedì ritiro diretto presso il deposito.",
};

// Appended to 30% of generated descriptions, each with a leading blank already in place.
const std::vector<const char*> descriptionSuffixes = {
    " linea Professional", " linea Eco",         " formato convenienza",
    " confezione regalo",  " edizione limitata", " qualità superiore",
};

const std::vector<const char*> companyKinds = {
    "Cartoleria", "Ferramenta", "Bar",       "Alimentari", "Tabaccheria",
    "Market",     "Emporio",    "Drogheria", "Bazar",      "Minimarket",
};

const std::vector<const char*> surnames = {
    "Rossi",  "Bianchi",  "Ferrari", "Esposito", "Romano",  "Colombo",  "Ricci",
    "Marino", "Greco",    "Bruno",   "Gallo",    "Conti",   "De Luca",  "Mancini",
    "Costa",  "Giordano", "Rizzo",   "Lombardi", "Moretti", "D'Angelo",
};

// Last part of a customer's company name, after a company kind and a surname.
const std::vector<const char*> companyForms = {"snc", "srl", "sas", "& C. snc"};

const std::vector<const char*> cities = {
    "Bologna", "Modena", "Forlì", "Cesena",   "Reggio nell'Emilia",   "Ravenna",
    "Ferrara", "Imola",  "Parma", "Rimini",   "Sant'Agata Bolognese", "Carpi",
    "Faenza",  "Lugo",   "Cento", "Sassuolo",
};

const std::vector<const char*> streets = {
    "Via Emilia",     "Via Roma",        "Corso Garibaldi",
    "Via Mazzini",    "Piazza Maggiore", "Via dell'Indipendenza",
    "Viale Carducci", "Via San Vitale",
};

const std::vector<const char*> firstNames = {"Marco",  "Giulia", "Luca", "Francesca", "Paolo",
                                             "Chiara", "Andrea", "Sara", "Nicolò",    "Elena"};

// The tables are UTF-8 literals holding accented letters, so every conversion goes through
// fromUtf8.
QString u8(const char* text) {
    return QString::fromUtf8(text);
}

// Takes one alternative of every "{a|b}" group of a product text.
QString expandChoices(const char* text, Random& random) {
    // Walks the text from one '{' to the next matching '}', copying the plain text between groups
    // unchanged.
    const QString pattern = u8(text);
    QString result;
    qsizetype pos = 0;
    while (pos < pattern.size()) {
        const qsizetype open = pattern.indexOf(u'{', pos);
        if (open < 0) {
            result += pattern.mid(pos);
            break;
        }
        const qsizetype close = pattern.indexOf(u'}', open);
        result += pattern.mid(pos, open - pos);
        // Splits the group's body on '|' and draws one alternative; for example "{blu|nera}" draws
        // below(2) and keeps "blu" on 0 or "nera" on 1.
        const QStringList choices = pattern.mid(open + 1, close - open - 1).split(u'|');
        result += choices[random.below(static_cast<int>(choices.size()))];
        pos = close + 1;
    }
    return result;
}

// Each character is '0' plus a draw of 0 to 9, so leading zeros are kept and the result always has
// `count` characters.
QString digits(Random& random, int count) {
    QString text;
    for (int i = 0; i < count; ++i) {
        text += QChar(u'0' + random.below(10));
    }
    return text;
}

// Completes the first twelve digits of an EAN-13 code with its check digit.
QString ean13(const QString& twelveDigits) {
    // The twelve digits are weighted 1, 3, 1, 3 and so on from the left; for example
    // "800000000001" sums 8 + 3 = 11, and (10 - 1) % 10 appends 9, giving "8000000000019".
    int sum = 0;
    for (qsizetype i = 0; i < 12; ++i) {
        const int digit = twelveDigits[i].digitValue();
        sum += i % 2 == 0 ? digit : 3 * digit;
    }
    // The outer % 10 turns a sum already divisible by ten into check digit 0 rather than 10.
    return twelveDigits + QString::number((10 - sum % 10) % 10);
}

// Subtracts each share from the roll until it goes negative; for example a roll of 30 passes the
// first category (30 - 24 = 6) and stops at the second (6 - 22 < 0), so it returns 1.
int pickCategory(Random& random) {
    int roll = random.below(100);
    const auto& list = categories();
    for (std::size_t i = 0; i < list.size(); ++i) {
        roll -= list[i].share;
        if (roll < 0) {
            return static_cast<int>(i);
        }
    }
    // Reached only if the roll is not below the sum of the shares.
    return 0;
}

QString makeNote(const Category& category, Random& random) {
    // Each sentence comes from the category's own notes 60% of the time and from commonNotes
    // otherwise.
    auto sentence = [&]() {
        return u8(random.percent(60) ? random.pick(category.notes) : random.pick(commonNotes));
    };
    // Three notes in four are short, one to three sentences joined by blanks.
    if (random.percent(75)) {
        QStringList sentences;
        const int count = random.between(1, 3);
        for (int i = 0; i < count; ++i) {
            sentences << sentence();
        }
        return sentences.join(u' ');
    }
    // A long description sheet, in paragraphs of three sentences.
    QString note;
    int inParagraph = 0;
    // Stops after the first sentence that takes the note to 750 characters or more, so the result
    // is usually somewhat longer than that.
    while (note.size() < 750) {
        // Every fourth sentence starts a new paragraph after CRLF instead of a blank; the first
        // sentence gets no separator because the note is still empty.
        if (inParagraph == 3) {
            note += u"\r\n"_s;
            inParagraph = 0;
        } else if (!note.isEmpty()) {
            note += u' ';
        }
        note += sentence();
        ++inParagraph;
    }
    return note;
}

void fillAvailability(Article& article, Random& random) {
    // Kilograms and litres take quantities with one decimal; every other unit takes whole numbers.
    const bool bulk = article.uMis == u"KG"_s || article.uMis == u"LT"_s;
    // One roll splits the articles into 55% available now, 22% available within 48 hours and 23%
    // not available.
    const int roll = random.below(100);
    if (roll < 55) {
        // Available now.
        article.qDisponibile = bulk ? random.between(5, 4000) / 10.0 : random.between(1, 500);
        if (random.percent(70)) {
            // When set, the 48-hour quantity is never below the quantity available now.
            article.qDisponibile48h = article.qDisponibile + random.between(0, 200);
        }
    } else if (roll < 77) {
        // Not available now, available within 48 hours.
        article.qDisponibile = random.percent(85) ? 0 : -random.between(1, 5);
        const int kind = random.below(10);
        if (kind == 0) {
            // Fixed fractional and negative values, drawn one time in ten each, so the shop sees
            // those cases whatever the seed.
            article.qDisponibile48h = 0.6;
        } else if (kind == 1) {
            article.qDisponibile48h = -3;
        } else {
            article.qDisponibile48h =
                bulk ? random.between(10, 900) / 10.0 : random.between(1, 200);
        }
    } else {
        // Not available.
        article.qDisponibile = random.percent(80) ? 0 : -random.between(1, 5);
        // Kind 0 leaves qDisponibile48h as Article holds it by default; kinds 1 to 3 set zero or
        // fixed small values.
        const int kind = random.below(4);
        if (kind == 1) {
            article.qDisponibile48h = 0;
        } else if (kind == 2) {
            article.qDisponibile48h = 0.4;
        } else if (kind == 3) {
            article.qDisponibile48h = -0.3;
        }
    }
}

double minimumPurchase(const Article& article, Random& random) {
    const bool bulk = article.uMis == u"KG"_s || article.uMis == u"LT"_s;
    // The roll is drawn before the bulk test, so bulk articles use up a draw they never read;
    // removing it would change every later value for the same seed.
    const int roll = random.below(100);
    if (bulk) {
        static const std::vector<double> bulkMinima = {0, 1, 2.5, 5, 10, 0.5};
        return random.pick(bulkMinima);
    }
    // Piece and pack articles: 40% no minimum, 35% one, 18% a pack count, 7% a fractional
    // quantity.
    if (roll < 40) {
        return 0;
    }
    if (roll < 75) {
        return 1;
    }
    if (roll < 93) {
        static const std::vector<double> packs = {2, 3, 5, 6, 10, 12, 24};
        return random.pick(packs);
    }
    static const std::vector<double> fractional = {2.5, 3.5, 1.5};
    return random.pick(fractional);
}

int packSize(const Article& article, Random& random) {
    if (article.uMis == u"KG"_s || article.uMis == u"LT"_s) {
        return 1;
    }
    // Single pieces are weighted three to four among the other sizes; "CF" articles always come in
    // packs of six or more.
    static const std::vector<int> pieces = {1, 1, 1, 6, 10, 12, 24};
    static const std::vector<int> packs = {6, 10, 12, 20, 50, 100};
    return article.uMis == u"CF"_s ? random.pick(packs) : random.pick(pieces);
}

// Three fixed sets of QuantityBreak pairs, chosen with equal odds.
QList<QuantityBreak> quantityBreaks(Random& random) {
    switch (random.below(3)) {
    case 0:
        return {{10, 5}, {50, 10}};
    case 1:
        return {{24, 3}, {100, 8}};
    default:
        return {{6, 2.5}};
    }
}

Article makeArticle(int index, Random& random, std::vector<int>& barcodeCounters,
                    const QList<Article>& earlier) {
    Article article;
    article.id = index + 1;
    // Three ids per index plus a draw of 0 to 2 keeps idArtDep unique and rising with the index;
    // for example index 2 gives 10006, 10007 or 10008.
    article.idArtDep = 10000 + 3 * static_cast<qint64>(index) + random.below(3);
    article.category = pickCategory(random);
    const Category& category = categories()[static_cast<std::size_t>(article.category)];
    // brandIndex is kept apart from the brand because it also keys the barcode counters below.
    const int brandIndex = random.below(static_cast<int>(category.brands.size()));
    const Brand& brand = category.brands[static_cast<std::size_t>(brandIndex)];
    // For brands with more than one spelling, 35% of articles show one of the alternatives at
    // positions 1 onwards; the others show the first.
    article.marca = u8(brand.spellings.size() > 1 && random.percent(35)
                           ? brand.spellings[1 + static_cast<std::size_t>(random.below(
                                                     static_cast<int>(brand.spellings.size()) - 1))]
                           : brand.spellings[0]);

    // The product is drawn even when the description is copied, since its unit, rate and price are
    // still used.
    const Product& product = random.pick(category.products);
    // Hits indices 7, 32, 57 and so on; `earlier` is the list being built, so it holds only
    // articles made before this one.
    if (index % 25 == 7 && !earlier.isEmpty()) {
        // Different articles with the same description, as in every real catalogue: paging
        // must stay stable among them.
        article.descrizione = earlier[random.below(static_cast<int>(earlier.size()))].descrizione;
    } else {
        article.descrizione = expandChoices(product.text, random);
        if (random.percent(30)) {
            article.descrizione += u8(random.pick(descriptionSuffixes));
        }
        if (random.percent(30)) {
            article.descrizione += u" art. "_s + QString::number(random.between(100, 999));
        }
    }
    article.uMis = u8(product.uMis);
    article.aliquotaIva = product.aliquotaIva;
    article.pezziPerConfezione = packSize(article, random);
    // For example a "CF" article drawn at 100 with a pack of 50 gets 100 * 100 * 5 = 50000; a pack
    // of 6 still uses factor 1.
    article.prezzoListino =
        100LL * random.between(product.priceMinCents, product.priceMaxCents) *
        (article.uMis == u"CF"_s ? std::max(1, article.pezziPerConfezione / 10) : 1);
    // One price in ten gets 1 to 99 added, so it is no longer a multiple of 100.
    if (random.percent(10)) {
        article.prezzoListino += random.between(1, 99);
    }

    article.codArtDep = u8(category.code) + u'-' + QString::number(article.idArtDep);
    // The number after "ISP." is the category position plus 10, so 10 to 14.
    article.codiceIsp = u"ISP."_s + QString::number(article.category + 10) + u'.' +
                        digits(random, 5) + (random.percent(20) ? u"/B"_s : QString());
    // The remaining 5% of articles get no codProd assigned.
    if (random.percent(95)) {
        // Keeps only ASCII letters of the upper-cased usual spelling and takes three:
        // "Cartotecnica Rossi" gives "CAR", "L'Oro" gives "LOR", "Pulità" gives "PUL".
        QString prefix = u8(brand.spellings[0]).toUpper();
        prefix.removeIf([](QChar c) { return !c.isLetter() || c.unicode() > 0x7f; });
        article.codProd =
            prefix.left(3) + u'-' + digits(random, 4) +
            (random.percent(40) ? QString(QChar(u'A' + random.below(26))) : QString());
    }

    fillAvailability(article, random);
    article.qMinAcq = minimumPurchase(article, random);

    // 15% of notes are absent and 5% present but empty, so both of those cases occur next to real
    // text.
    const int noteKind = random.below(100);
    if (noteKind < 15) {
        article.note = std::nullopt;
    } else if (noteKind < 20) {
        article.note = QString();
    } else {
        article.note = makeNote(category, random);
    }

    // EAN-13 of an Italian maker: prefix 80, a maker code per brand and an item number per
    // maker, so that barcodes only repeat where the data says so.
    const int barcodeRoll = random.below(100);
    // 5% of articles get no barcode, 10% get two, the rest one.
    const int barcodeCount = barcodeRoll < 5 ? 0 : (barcodeRoll < 15 ? 2 : 1);
    // One counter per category and brand: category 2, brand 3 uses slot 23, which fits in the ten
    // slots each category gets.
    const auto brandKey = static_cast<std::size_t>(article.category * 10 + brandIndex);
    for (int tipo = 1; tipo <= barcodeCount; ++tipo) {
        const int item = barcodeCounters[brandKey]++;
        // A second barcode uses a maker code 3001 higher; for example brand key 1 gives 10037 and
        // 13038, both five digits, so with "80" and a five-digit item number the code has the
        // twelve digits ean13 needs.
        const int maker = 10000 + static_cast<int>(brandKey) * 37 + (tipo - 1) * 3001;
        article.barcodes << ean13(u"80"_s + QString::number(maker) +
                                  QStringLiteral("%1").arg(item, 5, 10, QChar(u'0')));
    }

    article.hasThumbnail = random.percent(92);
    // A picture only occurs on articles that have a thumbnail.
    article.hasPicture = article.hasThumbnail && random.percent(97);
    if (random.percent(12)) {
        article.breaks = quantityBreaks(random);
    }
    return article;
}

// Rows that the demo relies on whatever the seed; the top of main.cpp lists them.
void applyFixedArticles(QList<Article>& articles) {
    // Each step only runs when the list is long enough for the rows it touches, so a short
    // catalogue skips them.
    if (!articles.isEmpty()) {
        articles[0].breaks = {{10, 5}, {50, 10}};
    }
    if (articles.size() >= 7) {
        // Article 3 is made sure to have a barcode, since article 6 copies it next.
        if (articles[3].barcodes.isEmpty()) {
            articles[3].barcodes << ean13(u"800000000001"_s);
        }
        // Article 6 keeps its first barcode, or a fixed one, and shares article 3's first, so one
        // barcode finds two articles.
        articles[6].barcodes = {articles[6].barcodes.value(0, ean13(u"800000000002"_s)),
                                articles[3].barcodes[0]};
    }
    if (articles.size() >= 10) {
        // Article 9 gets the same barcode listed twice.
        const QString own = articles[9].barcodes.value(0, ean13(u"800000000003"_s));
        articles[9].barcodes = {own, own};
    }
}

QList<Customer> makeCustomers(Random& random) {
    QList<Customer> customers;
    // Forty customers with ids 1001 to 1040; idCliLib is left unset for i = 4, 13, 22 and 31.
    for (int i = 0; i < 40; ++i) {
        Customer customer;
        customer.id = 1001 + i;
        customer.ragioneSociale = u8(random.pick(companyKinds)) + u' ' + u8(random.pick(surnames)) +
                                  u' ' + u8(random.pick(companyForms));
        customer.indirizzo =
            u8(random.pick(streets)) + u' ' + QString::number(random.between(1, 180));
        customer.citta = u8(random.pick(cities));
        customer.password = u"pw"_s + digits(random, 4);
        if (i % 9 != 4) {
            customer.idCliLib = 5001 + i;
        }
        if (random.percent(50)) {
            // Half the customers get a discount in steps of 2.5, from 2.5 to 15.
            customer.sconto = random.between(1, 6) * 2.5;
        }
        customers << customer;
    }
    // The first two customers are overwritten after their random values were drawn, so the draws
    // for the rest of the catalogue stay the same.
    customers[0].ragioneSociale = u"Cartoleria Demo snc"_s;
    customers[0].citta = u"Bologna"_s;
    customers[0].password = u"demo"_s;
    customers[0].idCliLib = 5001;
    customers[0].sconto = 10;
    customers[1].ragioneSociale = u"Bar Senza Carrello sas"_s;
    customers[1].citta = u"Modena"_s;
    customers[1].password = u"demo"_s;
    // The second demo customer has neither idCliLib nor a discount.
    customers[1].idCliLib = std::nullopt;
    customers[1].sconto = std::nullopt;
    return customers;
}

QList<Agent> makeAgents(Random& random) {
    QList<Agent> agents;
    // Six agents with ids 501 to 506; only the first gets a fixed password.
    for (int i = 0; i < 6; ++i) {
        agents << Agent{501 + i, u8(random.pick(firstNames)) + u' ' + u8(random.pick(surnames)),
                        u"ag"_s + digits(random, 4)};
    }
    agents[0].password = u"agente"_s;
    return agents;
}

// Draws nothing; ids run consecutively from firstId and each code is "DEP-" followed by its id.
QList<DepotArticle> makeDepotOnly(qint64 firstId) {
    // Articles the depot keeps off the catalogue, with brands typed with stray blanks.
    const std::vector<std::pair<const char*, const char*>> rows = {
        {"Penna stilografica fuori produzione", " Bic"},
        {"Matite colorate (conf. 12 pz) vecchio imballo", "Fila "},
        {"Quaderno A5 a righe fuori catalogo", " fila"},
        {"Gomma pane fuori catalogo", "abc"},
        {"Detergente vetri campione omaggio", " Splendor "},
        {"Caffè in cialde campione", "l'oro"},
    };
    QList<DepotArticle> list;
    qint64 id = firstId;
    for (const auto& [descrizione, marca] : rows) {
        list << DepotArticle{
            id, u"DEP-"_s + QString::number(id), u8(descrizione), u8(marca), u"PZ"_s, 22};
        ++id;
    }
    return list;
}

QList<PastOrder> makePastOrders(const QList<Article>& articles,
                                const QList<DepotArticle>& depotOnly,
                                const QList<Customer>& customers, const QList<Agent>& agents,
                                QDate today, Random& random) {
    QList<PastOrder> orders;
    if (articles.isEmpty()) {
        return orders;
    }
    // One order a month, all after the day twelve months back and none after today, so that the
    // demo customer's regular articles (the orders of the last twelve months) are there on the
    // day the demo is made.
    const QDate yearBack = today.addMonths(-12);
    for (int month = 1; month <= 12; ++month) {
        PastOrder order;
        // Each date falls 1 to 28 days into its month of the year back, so the dates rise strictly
        // from one order to the next.
        order.data = yearBack.addMonths(month - 1).addDays(random.between(1, 28));
        // Each calendar year numbers from 1, as the shop's own orders do.
        order.numero = orders.isEmpty() || orders.back().data.year() != order.data.year()
                           ? 1
                           : orders.back().numero + 1;
        // Every other order is the demo customer's, so that its order history has something to
        // show and to order again; the others are other customers'.
        order.idCliente =
            month % 2 == 1 ? customers.front().id
                           : customers[1 + random.below(static_cast<int>(customers.size()) - 1)].id;
        // An agent id of 0 stands for an order without an agent, six orders in ten.
        order.idAgente =
            random.percent(40) ? agents[random.below(static_cast<int>(agents.size()))].id : 0;
        const int rowCount = random.between(1, 5);
        for (int r = 0; r < rowCount; ++r) {
            const Article& article = articles[random.below(static_cast<int>(articles.size()))];
            // The shop orders multiples of the minimum purchase quantity (rounded, halves to
            // even, as the shop rounds it).
            const int step = std::max(1, static_cast<int>(std::nearbyint(article.qMinAcq)));
            order.rows << OrderRow{article.idArtDep, article.descrizione,
                                   step * random.between(1, 6), article.prezzoListino};
        }
        // The demo customer's newest order holds an article the catalogue no longer publishes:
        // ordering it again leaves that row out.
        if (month == 11 && !depotOnly.isEmpty()) {
            const DepotArticle& gone = depotOnly.front();
            // Uses the first depot-only article with a fixed quantity of 2 and price 15000.
            order.rows << OrderRow{gone.id, gone.descrizione, 2, 15000};
        }
        orders << order;
    }
    return orders;
}

} // namespace

// `category` must be a position in categories(), from 0 to 4, as pickCategory returns.
QString categoryName(int category) {
    return u8(categories()[static_cast<std::size_t>(category)].name);
}

Catalogue makeCatalogue(int articleCount, std::uint64_t seed, QDate today) {
    Random random(seed);
    Catalogue catalogue;
    // Counters are shared by all articles, so item numbers keep rising per brand across the whole
    // catalogue.
    std::vector<int> barcodeCounters(categories().size() * 10, 0);
    catalogue.articles.reserve(articleCount);
    for (int i = 0; i < articleCount; ++i) {
        // Passing the list being filled lets makeArticle copy descriptions from articles already
        // made.
        catalogue.articles << makeArticle(i, random, barcodeCounters, catalogue.articles);
    }
    // Fixed rows are applied after all articles exist, so they can depend on articles 3, 6 and 9.
    applyFixedArticles(catalogue.articles);
    // Starts 100 above the catalogue's highest possible idArtDep, 10000 + 3 * articleCount - 1, so
    // depot-only ids never match a catalogue id.
    catalogue.depotOnly = makeDepotOnly(10000 + 3 * static_cast<qint64>(articleCount) + 100);
    catalogue.customers = makeCustomers(random);
    catalogue.agents = makeAgents(random);
    // Past orders come last because they reference articles, depot-only articles, customers and
    // agents.
    catalogue.pastOrders = makePastOrders(catalogue.articles, catalogue.depotOnly,
                                          catalogue.customers, catalogue.agents, today, random);
    return catalogue;
}
