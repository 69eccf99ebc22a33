/*
 * Turns the page query or the review table, whichever is shown, into the Qt table model the
 * article grid reads, in the fixed column order of the column declarations. It observes both data
 * sets, but only passes on the resets, inserts, removals and changes of the one shown, so that a
 * switch between them is a single model reset. After every switch or reset, bindFields finds each
 * column's field by name and sizes the thumbnail cache to the rows. Notes and pictures missing
 * from a row are asked of the blob source when their cell is read, and blobsArrived repaints them
 * once they come. Cell edits put the row into edit state, and keepChange or a move to another row
 * hands the change to ArticleEdits through the command runner.
 */
#include "shop/ArticleTableModel.h"

#include "cart/CartSummary.h"
#include "cart/QuantityRules.h"
#include "catalogue/ArticleBlobs.h"
#include "catalogue/ArticleFields.h"
#include "data/Detached.h"
#include "data/ErrorTranslation.h"
#include "data/Notices.h"
#include "data/UserLocale.h"

#include <QBuffer>
#include <QDateTime>
#include <QImageReader>
#include <QLocale>
#include <QSet>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cstddef>

using namespace Qt::StringLiterals;

namespace {

// The size is set in pixels, not in points.
QFont pixelFont(const QString& family, int pixels, bool bold) {
    QFont font(family);
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

const QString kQDisponibile = u"QDISPONIBILE"_s;
const QString kQDisponibile48hStr = u"QDisponibile48hStr"_s;

using StyleOf = const CellStyle& (*)();

// The style of a column's look.
StyleOf styleOf(ColumnLook look) {
    // Cells, and any look not listed, fall back to the plain cell style. A function is returned
    // rather than a style, so that each style is only built on its first use.
    switch (look) {
    case ColumnLook::Yellow:
        return cxStyleYellow;
    case ColumnLook::Quantity:
        return cxStyle_Qta;
    case ColumnLook::Cells:
        break;
    }
    return cxStyleCells;
}

// Built once, on the first call. Each declaration lands at its own column's index, so the
// declarations may come in any order. at() throws when a declared column is outside the array.
const std::array<ArticleColumnDef, ArticleColumnCount>& columnDefs() {
    static const std::array<ArticleColumnDef, ArticleColumnCount> defs = [] {
        std::array<ArticleColumnDef, ArticleColumnCount> made{};
        for (const ColumnDeclaration& declared : ColumnDeclarations()) {
            made.at(static_cast<std::size_t>(declared.column)) = {
                declared.name.toString(), declared.field.toString(), declared.caption.toString(),
                declared.width,           declared.alignment,        styleOf(declared.look),
                declared.hidden};
        }
        return made;
    }();
    return defs;
}

// Only these two cells carry the colour's meaning as a tooltip. Their header carries the whole
// legend.
bool isAvailabilityColumn(ArticleColumn column) {
    return column == ArticleColumn::QDisponibile || column == ArticleColumn::QDisponibile48hStr;
}

// An invalid or null quantity counts as zero, and a signed-in customer's quantity cell then shows
// it in white on white.
bool isNonZeroQuantity(const QVariant& quantity) {
    return quantity.isValid() && !quantity.isNull() && quantity.toLongLong() != 0;
}

// A command started with no runner to wait for it: what it throws is handled once it has ended.
QCoro::Task<void> runHandled(NoticeSink& notices, std::function<QCoro::Task<void>()> start) {
    // The call to start() sits inside the try, so a throw before its first suspension is caught
    // too, not only one while it is awaited.
    try {
        co_await start();
    } catch (...) {
        HandlerFailed(notices, std::current_exception());
    }
}

} // namespace

// A function-local static: made on the first call, and the reference stays valid for the rest of
// the program.
const CellStyle& cxStyleCells() {
    static const CellStyle style{Qt::white, pixelFont(u"Arial"_s, 11, false), Qt::black};
    return style;
}

const CellStyle& cxStyleHeader() {
    static const CellStyle style{QColor(192, 220, 192), pixelFont(u"Tahoma"_s, 11, true),
                                 Qt::black};
    return style;
}

const CellStyle& cxStyleYellow() {
    static const CellStyle style{QColor(255, 255, 0), pixelFont(u"Tahoma"_s, 11, true), Qt::black};
    return style;
}

const CellStyle& cxStyle_Qta() {
    static const CellStyle style{Qt::white, pixelFont(u"Tahoma"_s, 16, true), QColor(0, 0, 128)};
    return style;
}

const ArticleColumnDef& articleColumnDef(ArticleColumn column) {
    return columnDefs().at(static_cast<std::size_t>(column));
}

// Only columns declared with a sort key are offered, in declaration order.
QList<SortChoice> SearchSortChoices() {
    QList<SortChoice> choices;
    for (const ColumnDeclaration& declared : ColumnDeclarations()) {
        if (!declared.sortKey.isEmpty())
            choices.append({declared.caption.toString(), declared.sortKey.toString()});
    }
    return choices;
}

// The colours are the same constants that AvailabilityColor returns, so AvailabilityMeaningOf
// finds a meaning for every row colour.
const QList<AvailabilityMeaning>& AvailabilityLegend() {
    static const QList<AvailabilityMeaning> legend{
        {kAvailableNowColor, u"Verde"_s, u"Disponibile subito"_s, u"disponibile subito"_s},
        {kAvailableIn48hColor, u"Giallo"_s, u"Entro 48 ore"_s,
         u"non disponibile subito, disponibile entro 48 ore"_s},
        {kNotAvailableColor, u"Rosa"_s, u"Non disponibile"_s, u"non disponibile"_s},
    };
    return legend;
}

// For example, the heading line "Colore delle righe:" followed by "Verde: disponibile subito",
// then the yellow line and the pink line.
QString AvailabilityLegendText() {
    QStringList lines{u"Colore delle righe:"_s};
    for (const AvailabilityMeaning& entry : AvailabilityLegend())
        lines << entry.name + u": "_s + entry.meaning;
    return lines.join(u'\n');
}

// Compared as exact QColor values. Any colour not in the legend gives an empty string.
QString AvailabilityMeaningOf(const QColor& color) {
    for (const AvailabilityMeaning& entry : AvailabilityLegend()) {
        if (entry.color == color)
            return entry.name + u": "_s + entry.meaning;
    }
    return QString();
}

// Stock now wins over the 48-hour text. A quantity of 3 is green even with a 48-hour text. A null
// or 0 quantity with a non-empty text is yellow. A null or 0 quantity with an empty text is pink.
QColor AvailabilityColor(const QVariant& qDisponibile, const QString& disponibile48hText) {
    if (qDisponibile.isValid() && !qDisponibile.isNull() && qDisponibile.toDouble() > 0.0)
        return kAvailableNowColor;
    if (!disponibile48hText.isEmpty())
        return kAvailableIn48hColor;
    return kNotAvailableColor;
}

// Observes both data sets from the start, because either one may become the shown one.
// m_reviewMode starts false, so bindFields binds the page query.
ArticleTableModel::ArticleTableModel(NoticeSink& notices, DataSet& pageQuery, DataSet& reviewTable,
                                     ArticleEdits& edits, QObject* parent)
    : QAbstractTableModel(parent), m_notices(notices), m_pageQuery(&pageQuery),
      m_reviewTable(&reviewTable), m_edits(&edits) {
    pageQuery.addObserver(this);
    reviewTable.addObserver(this);
    bindFields();
}

// Unregisters from both data sets; the data sets outlive the model.
ArticleTableModel::~ArticleTableModel() {
    m_pageQuery->removeObserver(this);
    m_reviewTable->removeObserver(this);
}

// The previous source is disconnected first, so its arrivals no longer repaint this model.
void ArticleTableModel::setBlobs(ArticleBlobs* blobs) {
    if (m_blobs)
        disconnect(m_blobs, nullptr, this, nullptr);
    m_blobs = blobs;
    if (m_blobs)
        connect(m_blobs, &ArticleBlobs::arrived, this, &ArticleTableModel::blobsArrived);
}

// Without an ID field no row can be matched to an arrival. Each matched row loses its cached
// thumbnail, so the next paint decodes the picture that has arrived. A single dataChanged covers
// the first through the last matched row, rows in between included, across the columns from
// Immagine to Note.
void ArticleTableModel::blobsArrived(const QList<qint64>& ids) {
    if (m_idIndex < 0)
        return;
    const QSet<qint64> arrived(ids.cbegin(), ids.cend());
    int first = -1;
    int last = -1;
    for (int row = 0; row < rowCount(); ++row) {
        if (!arrived.contains(rowId(row)))
            continue;
        if (row < m_thumbnails.size())
            m_thumbnails[row] = Thumbnail();
        first = first < 0 ? row : first;
        last = row;
    }
    if (first >= 0)
        Q_EMIT dataChanged(index(first, indexOf(ArticleColumn::Immagine)),
                           index(last, indexOf(ArticleColumn::Note)));
}

void ArticleTableModel::showPageQuery() {
    switchTo(false, false);
}

void ArticleTableModel::showReviewTable(bool descriptionEditable) {
    switchTo(true, descriptionEditable);
}

// dataSet() depends on m_reviewMode, so the mode has to be set before bindFields and inside the
// reset. The current row is announced again because it now comes from the other data set.
void ArticleTableModel::switchTo(bool reviewMode, bool descriptionEditable) {
    beginResetModel();
    m_reviewMode = reviewMode;
    m_descriptionEditable = descriptionEditable;
    bindFields();
    endResetModel();
    Q_EMIT currentRowChanged(currentRow());
}

// Only the quantity cell's colours depend on sign-in, so only that column is repainted, and
// nothing is repainted when the value does not change.
void ArticleTableModel::setCustomerSignedIn(bool signedIn) {
    if (signedIn == m_customerSignedIn)
        return;
    m_customerSignedIn = signedIn;
    const int column = indexOf(ArticleColumn::Quantita);
    if (rowCount() > 0)
        Q_EMIT dataChanged(index(0, column), index(rowCount() - 1, column));
}

// The star is part of the description text, so only that column is repainted.
void ArticleTableModel::setFavourites(const QSet<qint64>& idArtDeps) {
    if (idArtDeps == m_favourites)
        return;
    m_favourites = idArtDeps;
    const int column = indexOf(ArticleColumn::Descrizione);
    if (rowCount() > 0)
        Q_EMIT dataChanged(index(0, column), index(rowCount() - 1, column));
}

// 0 means no article. isFavourite relies on this, so that a row without IDARTDEP is never starred.
qint64 ArticleTableModel::idArtDep(int row) const {
    const DataSet* shown = dataSet();
    if (m_idArtDepIndex < 0 || row < 0 || row >= rowCount())
        return 0;
    return shown->row(row).value(m_idArtDepIndex).toLongLong();
}

bool ArticleTableModel::isFavourite(int row) const {
    const qint64 article = idArtDep(row);
    return article != 0 && m_favourites.contains(article);
}

// Each column's field is looked up by name in the data set shown. A column without a field, or
// whose field that data set lacks, gets -1. The thumbnail cache is cut to one empty entry per row,
// so every row is decoded again after a switch or reset.
void ArticleTableModel::bindFields() {
    const DataSet* shown = dataSet();
    m_fieldIndex.clear();
    for (int column = 0; column < ArticleColumnCount; ++column) {
        const QString& name = articleColumnDef(columnOf(column)).field;
        m_fieldIndex.append(shown && !name.isEmpty() ? shown->fieldIndex(name) : -1);
    }
    m_idIndex = shown ? shown->fieldIndex(u"ID"_s) : -1;
    m_idArtDepIndex = shown ? shown->fieldIndex(u"IDARTDEP"_s) : -1;
    m_qDisponibile48hIndex = shown ? shown->fieldIndex(u"QDISPONIBILE48H"_s) : -1;
    m_thumbnails = QList<Thumbnail>(rowCount());
}

// The cache entry counts as valid only for the box it was decoded for; a new box decodes again. A
// picture still on its way returns an empty image without filling the cache, so a later paint
// tries again. Reading the cell through cellValue has already asked the blob source for it.
QImage ArticleTableModel::thumbnail(int row, QSize box) const {
    if (row < 0 || row >= m_thumbnails.size() || box.isEmpty())
        return QImage();
    Thumbnail& kept = m_thumbnails[row];
    if (kept.box != box) {
        const QVariant picture = cellValue(row, ArticleColumn::Immagine);
        // A picture on its way is decoded once it has arrived.
        if (picture.isNull() && m_blobs && m_idIndex >= 0 && !m_blobs->find(rowId(row)))
            return QImage();
        kept.image = decodeThumbnail(picture.toByteArray(), box);
        kept.box = box;
    }
    return kept.image;
}

// Counts rows decoded at least once, including those whose decode gave a null image.
int ArticleTableModel::decodedThumbnails() const {
    return static_cast<int>(std::count_if(m_thumbnails.cbegin(), m_thumbnails.cend(),
                                          [](const Thumbnail& t) { return t.box.isValid(); }));
}

// The bytes are taken by value because QBuffer needs a non-const QByteArray to read from.
QImage ArticleTableModel::decodeThumbnail(QByteArray bytes, QSize box) {
    if (bytes.isEmpty())
        return QImage();
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // A JPEG decoder that is told the size decodes only what that size needs: a thumbnail of a
    // few dozen pixels costs a fraction of the whole picture.
    const QSize full = reader.size();
    // Example: an 800×600 picture in a 100×100 box is read at 100×75.
    if (full.isValid()) {
        const QSize fitted = full.scaled(box, Qt::KeepAspectRatio);
        // A very thin picture can scale to nothing. For example, 1000×1 into 10×10 gives 10×0,
        // which is returned as a null image.
        if (fitted.isEmpty())
            return QImage();
        reader.setScaledSize(fitted);
        return reader.read();
    }
    // A picture that cannot be decoded stays empty: the cell shows nothing.
    const QImage whole = reader.read();
    if (whole.isNull())
        return QImage();
    return whole.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// Null when the column has no bound field, or the bound index is beyond the shown data set's
// fields.
const Field* ArticleTableModel::fieldOf(ArticleColumn column) const {
    const qsizetype index = m_fieldIndex.value(indexOf(column), -1);
    const DataSet* shown = dataSet();
    if (index < 0 || !shown || index >= shown->fields().size())
        return nullptr;
    return &shown->fields().at(index);
}

// An invalid QVariant for a column without a field or a row outside the data set. A null Immagine
// or Note falls back to the blob source, so reading such a cell can start a request.
QVariant ArticleTableModel::cellValue(int row, ArticleColumn column) const {
    const qsizetype index = m_fieldIndex.value(indexOf(column), -1);
    const DataSet* shown = dataSet();
    if (index < 0 || !shown || row < 0 || row >= shown->recordCount())
        return QVariant();
    QVariant value = shown->row(row).value(index);
    if (value.isNull() && (column == ArticleColumn::Immagine || column == ArticleColumn::Note)) {
        if (const ArticleNotesAndPicture* article = laterBlobs(row))
            value = column == ArticleColumn::Note ? QVariant(article->note)
                                                  : QVariant(article->picture);
    }
    return value;
}

// No checks of its own: every caller first makes sure m_idIndex is set and the row is within the
// data set.
qint64 ArticleTableModel::rowId(int row) const {
    return dataSet()->row(row).at(m_idIndex).toLongLong();
}

// Null without a blob source or an ID field. A missing article is requested and gives null until
// it arrives; blobsArrived then repaints its cells.
const ArticleNotesAndPicture* ArticleTableModel::laterBlobs(int row) const {
    if (!m_blobs || m_idIndex < 0)
        return nullptr;
    const qint64 id = rowId(row);
    const ArticleNotesAndPicture* article = m_blobs->find(id);
    if (!article)
        m_blobs->request(id);
    return article;
}

// The field has to exist, and be neither read-only nor calculated, before the column's declaration
// is consulted. InReviewByAgent needs both review mode and an editable description.
bool ArticleTableModel::isEditable(ArticleColumn column) const {
    const Field* f = fieldOf(column);
    if (!f || f->readOnly || f->calculated)
        return false;
    switch (DeclarationOf(column).editing) {
    case ColumnEditing::Always:
        return true;
    case ColumnEditing::InReviewByAgent:
        return m_reviewMode && m_descriptionEditable;
    case ColumnEditing::Never:
        break;
    }
    return false;
}

// Null values, and Boolean and Blob fields, show no text. The free gift shows through its check
// state and the picture through thumbnail().
QString ArticleTableModel::displayText(int row, ArticleColumn column) const {
    const QVariant value = cellValue(row, column);
    const Field* f = fieldOf(column);
    if (!f || !value.isValid() || value.isNull())
        return QString();
    switch (f->type) {
    case FieldType::Integer:
        return QString::number(value.toLongLong());
    case FieldType::Float:
        // The price with the decimals the order keeps of it, so that price × quantity is the
        // amount the order and the cart panel show.
        if (column == ArticleColumn::PrezzoDeposito)
            return UnitPriceText(StoredUnitPrice(value.toDouble()));
        // The minimum as the quantity rules apply it.
        if (column == ArticleColumn::QMinAcq)
            return QString::number(QuantityRules::Step(value));
        return GeneralNumberText(value.toDouble());
    case FieldType::Text:
    case FieldType::Memo:
        return value.toString();
    case FieldType::Date:
        return UserLocale().toString(value.toDate(), QLocale::ShortFormat);
    case FieldType::Time:
    case FieldType::DateTime:
        return UserLocale().toString(value.toDateTime(), QLocale::ShortFormat);
    case FieldType::Boolean:
    case FieldType::Blob:
        return QString();
    }
    return QString();
}

QColor ArticleTableModel::rowColor(int row) const {
    // The review table has the 48-hour availability without its text: the text is made from it
    // as the page query makes it, so that a row keeps its colour in the review.
    QString text48h;
    // When neither field exists the text stays empty, so the row can only be green or pink.
    if (fieldOf(ArticleColumn::QDisponibile48hStr))
        text48h = cellValue(row, ArticleColumn::QDisponibile48hStr).toString();
    else if (m_qDisponibile48hIndex >= 0)
        text48h = Disponibile48hText(dataSet()->row(row).value(m_qDisponibile48hIndex));
    return AvailabilityColor(cellValue(row, ArticleColumn::QDisponibile), text48h);
}

int ArticleTableModel::currentRow() const {
    const DataSet* shown = dataSet();
    // -1 when no data set is shown or the data set is at eof.
    if (!shown || shown->eof())
        return -1;
    return static_cast<int>(shown->recNo());
}

bool ArticleTableModel::hasChange() const {
    const DataSet* shown = dataSet();
    // An edit state alone is not a change: the row must also have been modified.
    return shown &&
           (shown->state() == DataSetState::Edit || shown->state() == DataSetState::Insert) &&
           shown->modified();
}

bool ArticleTableModel::setCurrentRow(int row) {
    DataSet* shown = dataSet();
    if (!shown || row < 0 || row >= shown->recordCount())
        return false;
    // With a change, the move waits in handOver until the edits keep it. The return is therefore
    // true only if the move has already happened by the time runCommand returns.
    if (hasChange()) {
        runCommand([this, row] { return handOver(row); });
    } else {
        // An edit that changed nothing is dropped by the move.
        RunHandler(m_notices, [&] { shown->setRecNo(row); });
    }
    return currentRow() == row;
}

void ArticleTableModel::keepChange() {
    if (hasChange())
        runCommand([this] { return handOver(-1); });
    else if (DataSet* shown = dataSet())
        RunHandler(m_notices, [shown] { shown->checkBrowseMode(); });
}

// A runner takes over the command when one is set. Otherwise the command is detached, wrapped by
// runHandled, so that what it throws becomes a notice.
void ArticleTableModel::runCommand(std::function<QCoro::Task<void>()> start) {
    if (m_runCommand) {
        m_runCommand(std::move(start));
        return;
    }
    Detach(runHandled(m_notices, std::move(start)), u"An edit of the grid"_s);
}

// The data set and row are captured before the await, because the mode can switch while the edits
// run. A moveTo of -1, from keepChange, keeps the current row.
QCoro::Task<void> ArticleTableModel::handOver(int moveTo) {
    const QPointer<ArticleTableModel> self(this);
    DataSet* shown = dataSet();
    const int row = currentRow();
    bool kept = false;
    if (m_reviewMode) {
        kept = co_await m_edits->keepReviewRow(row);
    } else {
        // In the page query the typed quantity is read from the QUANTITA field of the current row.
        const TypedQuantity typed{row, idArtDep(row), shown->value(u"QUANTITA"_s)};
        kept = co_await m_edits->storeTypedQuantity(typed);
    }
    // The data set shown may have changed meanwhile, or the model gone with its window.
    if (!kept || !self || dataSet() != shown || moveTo < 0 || moveTo >= shown->recordCount())
        co_return;
    shown->setRecNo(moveTo);
}

int ArticleTableModel::rowCount(const QModelIndex& parent) const {
    const DataSet* shown = dataSet();
    // 0 from dataSetAboutToReset until dataSetReset, so views never read a data set in the middle
    // of a reset.
    if (parent.isValid() || !shown || m_resetting)
        return 0;
    return static_cast<int>(shown->recordCount());
}

int ArticleTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ArticleColumnCount;
}

QVariant ArticleTableModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid))
        return QVariant();
    const int row = index.row();
    const ArticleColumn column = columnOf(index.column());
    const ArticleColumnDef& def = articleColumnDef(column);
    // A signed-in customer's quantity cell has a white background. Its text is red for a non-zero
    // quantity and white, so unseen, for an empty or zero one. KeepColorsSelectedRole tells the
    // delegate to keep these colours in a selected row.
    const bool customerQuantity = column == ArticleColumn::Quantita && m_customerSignedIn;
    switch (role) {
    case Qt::DisplayRole:
        // The star shows in the cell the eye reads, and takes no column from a narrow screen.
        if (column == ArticleColumn::Descrizione && isFavourite(row))
            return QString(kFavouriteMark + displayText(row, column));
        return displayText(row, column);
    case Qt::EditRole: {
        const QVariant value = cellValue(row, column);
        // A null value is returned as an invalid QVariant, so the editor opens empty.
        return value.isNull() ? QVariant() : value;
    }
    case Qt::CheckStateRole:
        if (column != ArticleColumn::Omaggio || !fieldOf(column))
            return QVariant();
        return static_cast<int>(cellValue(row, column).toBool() ? Qt::Checked : Qt::Unchecked);
    case Qt::TextAlignmentRole:
        return def.alignment.toInt();
    case Qt::FontRole:
        return def.style().font;
    case Qt::BackgroundRole:
        // The availability colour replaces the background of every column's style.
        if (customerQuantity)
            return QColor(Qt::white);
        return rowColor(row);
    case Qt::ForegroundRole:
        if (customerQuantity)
            return isNonZeroQuantity(cellValue(row, column)) ? kQuantityColor : QColor(Qt::white);
        return def.style().fontColor;
    case KeepColorsSelectedRole:
        return customerQuantity;
    case Qt::ToolTipRole:
        // The availability cells say what their row's colour means.
        if (isAvailabilityColumn(column))
            return AvailabilityMeaningOf(rowColor(row));
        return QVariant();
    default:
        return QVariant();
    }
}

QVariant ArticleTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Vertical headers, and sections outside the columns, are left to the base class. Every column
    // header shares the header style.
    if (orientation != Qt::Horizontal || section < 0 || section >= ArticleColumnCount)
        return QAbstractTableModel::headerData(section, orientation, role);
    const ArticleColumnDef& def = articleColumnDef(columnOf(section));
    switch (role) {
    case Qt::DisplayRole:
        return def.caption;
    case ColumnNameRole:
        return def.name;
    case Qt::TextAlignmentRole:
        return Qt::Alignment(Qt::AlignCenter).toInt();
    case Qt::FontRole:
        return cxStyleHeader().font;
    case Qt::BackgroundRole:
        return cxStyleHeader().background;
    case Qt::ForegroundRole:
        return cxStyleHeader().fontColor;
    case Qt::ToolTipRole:
        return isAvailabilityColumn(columnOf(section)) ? AvailabilityLegendText() : QVariant();
    default:
        return QVariant();
    }
}

Qt::ItemFlags ArticleTableModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    const ArticleColumn column = columnOf(index.column());
    if (isEditable(column))
        result |= column == ArticleColumn::Omaggio ? Qt::ItemIsUserCheckable : Qt::ItemIsEditable;
    return result;
}

QString DescriptionWarning(const QString& description) {
    // Whitespace only counts as blank: "  " gives kBlankDescription.
    return description.trimmed().isEmpty() ? kBlankDescription : QString();
}

bool ArticleTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    // While an operation of the session runs, no edit is taken.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid) || m_edits->operating())
        return false;
    const ArticleColumn column = columnOf(index.column());
    const bool checkRole = column == ArticleColumn::Omaggio;
    if (!isEditable(column) || role != (checkRole ? Qt::CheckStateRole : Qt::EditRole))
        return false;
    // The free gift is stored as a bool, true only for Qt::Checked.
    QVariant stored = checkRole ? QVariant(value.toInt() == static_cast<int>(Qt::Checked)) : value;
    QString refusal;
    // Quantity text that cannot be read stores null and carries the rules' warning as a refusal.
    if (column == ArticleColumn::Quantita && value.typeId() == QMetaType::QString) {
        const QuantityRules::Typed typed = QuantityRules::ReadTyped(value.toString());
        stored = typed.quantity ? QVariant(*typed.quantity) : QVariant();
        refusal = typed.warning;
    } else if (column == ArticleColumn::Descrizione) {
        refusal = DescriptionWarning(value.toString());
    }
    if (!refusal.isEmpty()) {
        // The cell keeps what it had. The warning waits until the cell's editor has closed: a
        // dialog opened while the editor hands over its text would take the focus from it and
        // make it hand it over again.
        QTimer::singleShot(0, this, [this, refusal] {
            RunHandler(m_notices, [this, &refusal] { ShowWarning(m_notices, refusal); });
        });
        return false;
    }
    DataSet* shown = dataSet();
    const int row = index.row();
    // A change waiting to be handed over keeps its row.
    if (row != currentRow() && hasChange())
        return false;
    // done stays false when the move did not land on the row or the handler caught a throw. The
    // data set is made current on the row first, because edit() and setValue() work on the current
    // record.
    bool done = false;
    RunHandler(m_notices, [&] {
        shown->setRecNo(row);
        if (shown->recNo() != row)
            return;
        shown->edit();
        shown->setValue(articleColumnDef(column).field, stored);
        done = true;
    });
    // A tick is a whole change, with no editor to leave: it is handed over at once, so that the
    // review's totals leave the free gift out as soon as it is ticked.
    if (done && checkRole)
        keepChange();
    return done;
}

// Only the shown data set resets the model. m_resetting keeps rowCount at 0 until dataSetReset.
void ArticleTableModel::dataSetAboutToReset(DataSet& changed) {
    if (!isShown(changed))
        return;
    beginResetModel();
    m_resetting = true;
}

void ArticleTableModel::dataSetReset(DataSet& changed) {
    // The blob source belongs to the page's articles, so any page-query reset empties it, even
    // while the review table is shown.
    if (&changed == m_pageQuery && m_blobs)
        m_blobs->forget();
    if (!isShown(changed))
        return;
    // Cleared before bindFields, so that rowCount gives the new count and the thumbnail cache is
    // sized to it.
    m_resetting = false;
    bindFields();
    endResetModel();
}

void ArticleTableModel::dataSetRowAboutToBeInserted(DataSet& changed, qsizetype row) {
    if (isShown(changed))
        beginInsertRows(QModelIndex(), static_cast<int>(row), static_cast<int>(row));
}

void ArticleTableModel::dataSetRowInserted(DataSet& changed, qsizetype row) {
    if (!isShown(changed))
        return;
    // The cache gets an entry at the same index as the new row, keeping thumbnails aligned with
    // rows.
    m_thumbnails.insert(row, Thumbnail());
    endInsertRows();
}

void ArticleTableModel::dataSetRowAboutToBeRemoved(DataSet& changed, qsizetype row) {
    if (isShown(changed))
        beginRemoveRows(QModelIndex(), static_cast<int>(row), static_cast<int>(row));
}

void ArticleTableModel::dataSetRowRemoved(DataSet& changed, qsizetype row) {
    if (!isShown(changed))
        return;
    // The row's cache entry goes before endRemoveRows, so views asking again see the two still
    // aligned.
    if (row < m_thumbnails.size())
        m_thumbnails.removeAt(row);
    endRemoveRows();
}

void ArticleTableModel::dataSetRowChanged(DataSet& changed, qsizetype row) {
    // Rows at or beyond rowCount are ignored; during a reset rowCount is 0, so every row is
    // ignored then.
    if (!isShown(changed) || row >= rowCount())
        return;
    // The colours of every cell follow the row's values.
    const int r = static_cast<int>(row);
    Q_EMIT dataChanged(index(r, 0), index(r, ArticleColumnCount - 1));
}

void ArticleTableModel::dataSetCurrentRowChanged(DataSet& changed, qsizetype /*row*/) {
    // The row argument is ignored: currentRow() is reported instead, which gives -1 at eof.
    if (isShown(changed))
        Q_EMIT currentRowChanged(currentRow());
}
