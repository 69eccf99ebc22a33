#pragma once

#include "catalogue/ArticleColumns.h"
#include "catalogue/ArticleFields.h"
#include "data/DataSet.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QCoroTask>
#include <QFont>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QSize>
#include <QString>

#include <functional>

// What the article grid shows: the rows of the page query `QArtGen`, or of the review table
// `MDArtGen` while the cart is reviewed, in the grid's fixed columns, with the colours of every
// cell by availability. The model gives values and roles; the grid's delegate only paints them.

class ArticleBlobs;
class NoticeSink;
struct ArticleNotesAndPicture;

// How a cell is drawn when no availability colour replaces its background.
struct CellStyle {
    QColor background;
    QFont font;
    QColor fontColor;
};

// The styles of the grid.
const CellStyle& cxStyleCells();
const CellStyle& cxStyleHeader();
const CellStyle& cxStyleYellow();
const CellStyle& cxStyle_Qta();

// Backgrounds of a row by availability.
inline const QColor kAvailableNowColor{192, 255, 130};   // light green: available now
inline const QColor kAvailableIn48hColor{255, 255, 179}; // light yellow: within 48 hours
inline const QColor kNotAvailableColor{255, 215, 215};   // light pink: not available
inline const QColor kQuantityColor{255, 0, 0};           // a quantity in the cart
inline constexpr int kDesignRowHeight = 170;             // pixels, until the track bar is used
// Put before the description of an article among the customer's favourites.
inline const QString kFavouriteMark = QStringLiteral("\u2605 ");

// What the grid shows of a column, as the column is declared (ArticleColumns), with its style.
struct ArticleColumnDef {
    QString name;    // the column's component name: the key of its stored width
    QString field;   // the field it shows, found without regard to case; empty for none
    QString caption; // header text
    int width;       // design width in pixels
    Qt::Alignment alignment;
    const CellStyle& (*style)();
    bool hidden; // hidden as designed
};

const ArticleColumnDef& articleColumnDef(ArticleColumn column);

// A column a search can be sorted by, as the search dialog offers it: the sort key that the
// statement takes under the caption of its grid column, in the grid's order.
struct SortChoice {
    QString caption;
    QString sortKey;
};
QList<SortChoice> SearchSortChoices();

// The background of a row: light green when something is available now, else light yellow when
// the 48-hour text is not empty, else light pink.
QColor AvailabilityColor(const QVariant& qDisponibile, const QString& disponibile48hText);

// What the colours of the rows mean, for the legend of the status bar and the hints of the
// availability columns: the colour, its name, the legend's short word for it and what it tells.
struct AvailabilityMeaning {
    QColor color;
    QString name;
    QString label;
    QString meaning;
};
const QList<AvailabilityMeaning>& AvailabilityLegend();
// The hint of an availability column's header: every colour and its meaning, one a line.
QString AvailabilityLegendText();
// What the colour `color` of AvailabilityColor tells; empty for another colour.
QString AvailabilityMeaningOf(const QColor& color);

// The description an agent gives an article in the review goes into the order document: it may
// be changed, not left empty or blank.
inline const QString kBlankDescription =
    QStringLiteral("La descrizione dell'articolo non può essere vuota: resta quella di prima");
// kBlankDescription for an empty or blank description; empty for one the order can carry.
QString DescriptionWarning(const QString& description);

// A quantity typed into a row of the page query, as the grid hands it over once the row or the
// grid is left: the row, the article it shows (IdArtDep) and the quantity read from the typed text
// (QuantityRules::ReadTyped), null for a cell emptied by other means.
struct TypedQuantity {
    int row = -1;
    qint64 idArtDep = 0;
    QVariant quantity;
};

// The commands the grid's edits turn into: the shop session's, which keep what the rules let
// through in the cart or in the order under review. Each is an operation of the session: while
// another one runs it does nothing and completes false. A change it refuses is warned about and
// ends the operation with SilentAbort. Either way the row stays in edit state with what was typed,
// to be corrected or dropped with Esc.
class ArticleEdits {
public:
    virtual ~ArticleEdits() = default;
    // True while an operation of the session runs: no cell takes an edit meanwhile.
    virtual bool operating() const noexcept = 0;
    // The quantity typed into the page: true once it is in the cart and the row shows it.
    virtual QCoro::Task<bool> storeTypedQuantity(TypedQuantity typed) = 0;
    // The change of review row `row` (a quantity or a description typed, the free gift ticked):
    // true once the order has it, with the price for its quantity, and the totals follow it.
    virtual QCoro::Task<bool> keepReviewRow(int row) = 0;
};

class ArticleTableModel : public QAbstractTableModel, private DataSetObserver {
    Q_OBJECT

public:
    enum Role {
        // The column's component name in the horizontal header; the base window stores column
        // widths under it (the same number as its ColumnNameRole).
        ColumnNameRole = Qt::UserRole + 1,
        // True when the cell keeps its colours in the selected row (the quantity cell of a
        // signed-in customer).
        KeepColorsSelectedRole,
    };

    // Shows `pageQuery` (configured with ConfigurePageQuery) and `reviewTable`, which outlive the
    // model: their owner makes them first. The page query leaves its blobs on the server: its
    // notes and pictures come from the blob source. The changes of their rows go to `edits`,
    // which outlives the model too.
    // Refusals and failures of the cells are told through `notices`.
    ArticleTableModel(NoticeSink& notices, DataSet& pageQuery, DataSet& reviewTable,
                      ArticleEdits& edits, QObject* parent = nullptr);
    ~ArticleTableModel() override;

    // Where the notes and pictures of the rows come from when their cells are empty: a cell shown
    // asks for its article and stays empty until it has arrived. A new page forgets them.
    void setBlobs(ArticleBlobs* blobs);

    static ArticleColumn columnOf(int column) { return static_cast<ArticleColumn>(column); }
    static int indexOf(ArticleColumn column) { return static_cast<int>(column); }

    // Normal mode: the page query, description read-only.
    void showPageQuery();
    // Cart review: the review table; the description is editable when `descriptionEditable`
    // (an agent is signed in).
    void showReviewTable(bool descriptionEditable);
    bool reviewMode() const noexcept { return m_reviewMode; }
    // The data set shown.
    DataSet* dataSet() const noexcept { return m_reviewMode ? m_reviewTable : m_pageQuery; }
    DataSet* pageQuery() const noexcept { return m_pageQuery; }
    DataSet* reviewTable() const noexcept { return m_reviewTable; }

    // Whether a customer is signed in: then the quantity cell is white with a red quantity (an
    // empty or zero one is not seen).
    void setCustomerSignedIn(bool signedIn);

    // The articles (IdArtDep) the customer starred: their descriptions begin with a star.
    void setFavourites(const QSet<qint64>& idArtDeps);
    bool isFavourite(int row) const;
    // The depot number of the article of `row` of the data set shown; 0 for none.
    qint64 idArtDep(int row) const;

    // The current row of the data set shown, -1 when it has none.
    int currentRow() const;
    // The picture of `row` fitted into `box` with its proportions, decoded at that size the first
    // time it is asked for and kept while the row is shown and the box stays the same: a page's
    // pictures cost nothing until their cells are painted. Null when the row has no picture or it
    // cannot be decoded.
    QImage thumbnail(int row, QSize box) const;
    // Rows of the data set shown whose picture has been decoded.
    int decodedThumbnails() const;

    // How the commands that the edits turn into run: the grid runs each as an operation of its
    // window, which takes no input until it has completed. Without a runner a command starts at
    // once, and what it throws is told through the model's notices as RunHandler tells it.
    using CommandRunner = std::function<void(std::function<QCoro::Task<void>()> start)>;
    void setCommandRunner(CommandRunner runner) { m_runCommand = std::move(runner); }

    // Makes `row` current. A changed row is handed over first (see keepChange), and the data set
    // moves to `row` once the change is kept; until then, and for good when it is refused, the
    // changed row stays current. True when `row` is current on return.
    bool setCurrentRow(int row);
    // Hands the change of the current row over to the edits, through the command runner: a
    // quantity typed into the page, a change of a review row. Nothing for a row without one; an
    // edit that changed nothing is dropped.
    void keepChange();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Puts the row into edit state and sets the field; the change is handed over when the grid
    // leaves the row (a tick of the free gift is a whole change, handed over at once). A quantity
    // given as text is read as typed (QuantityRules::ReadTyped); a typed quantity that is
    // refused, and a blank description, leave the cell as it was and are warned about once the
    // editor has closed. Refused while the session runs an operation, and in a row other than
    // one whose change waits to be handed over.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

Q_SIGNALS:
    void currentRowChanged(int row);

private:
    void dataSetAboutToReset(DataSet& dataSet) override;
    void dataSetReset(DataSet& dataSet) override;
    void dataSetRowAboutToBeInserted(DataSet& dataSet, qsizetype row) override;
    void dataSetRowInserted(DataSet& dataSet, qsizetype row) override;
    void dataSetRowAboutToBeRemoved(DataSet& dataSet, qsizetype row) override;
    void dataSetRowRemoved(DataSet& dataSet, qsizetype row) override;
    void dataSetRowChanged(DataSet& dataSet, qsizetype row) override;
    void dataSetCurrentRowChanged(DataSet& dataSet, qsizetype row) override;

    bool isShown(const DataSet& shown) const noexcept { return &shown == dataSet(); }
    // The data set shown has a row whose values were set and not yet kept.
    bool hasChange() const;
    void runCommand(std::function<QCoro::Task<void>()> start);
    // The change of the current row to the edits; then, once it is kept, row `moveTo` current
    // when it is one.
    QCoro::Task<void> handOver(int moveTo);
    void switchTo(bool reviewMode, bool descriptionEditable);
    void bindFields();
    static QImage decodeThumbnail(QByteArray bytes, QSize box);
    QVariant cellValue(int row, ArticleColumn column) const;
    // The notes and picture of `row` from the blob source, asked for when they are not there
    // (null then).
    const ArticleNotesAndPicture* laterBlobs(int row) const;
    // The article key of a row of the data set shown; only when m_idIndex is a field.
    qint64 rowId(int row) const;
    void blobsArrived(const QList<qint64>& ids);
    const Field* fieldOf(ArticleColumn column) const;
    bool isEditable(ArticleColumn column) const;
    QString displayText(int row, ArticleColumn column) const;
    // The availability colour of `row`.
    QColor rowColor(int row) const;

    NoticeSink& m_notices;
    DataSet* m_pageQuery;
    DataSet* m_reviewTable;
    ArticleEdits* m_edits;
    CommandRunner m_runCommand;
    bool m_reviewMode = false;
    bool m_descriptionEditable = false;
    bool m_customerSignedIn = false;
    QSet<qint64> m_favourites;
    bool m_resetting = false;
    QPointer<ArticleBlobs> m_blobs;
    // Field index of each column in the data set shown, -1 for none.
    QList<qsizetype> m_fieldIndex;
    qsizetype m_idIndex = -1; // the article key's field in the data set shown
    qsizetype m_idArtDepIndex = -1;
    qsizetype m_qDisponibile48hIndex = -1;
    // The thumbnail of each row shown and the box it was decoded for; an invalid box for a row
    // not decoded yet.
    struct Thumbnail {
        QSize box;
        QImage image;
    };
    mutable QList<Thumbnail> m_thumbnails;
};
