#include "forms/ArticleGrid.h"

#include "data/ErrorTranslation.h"
#include "forms/BaseWindow.h"
#include "forms/ImageList24.h"
#include "forms/StatementBoxes.h"
#include "forms/UserActions.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QPolygonF>
#include <QStyle>
#include <QToolButton>

#include <algorithm>

using namespace Qt::StringLiterals;

static_assert(ArticleTableModel::ColumnNameRole == ColumnNameRole,
              "the base window stores column widths under the model's column names");

namespace {

constexpr int kHeaderHeight = 32;
// The sort arrow's room at the right of a header caption.
constexpr int kArrowRoom = 9;
constexpr int kCartImageSize = 24;
constexpr int kCaptionFlags = Qt::AlignCenter | Qt::TextWordWrap;

ArticleColumn articleColumnOf(const QModelIndex& index) {
    return ArticleTableModel::columnOf(index.column());
}

// The box of the quantity: digits only, so that the cell shows what it will give. It remembers
// whether the user changed anything, so that an empty quantity stays empty when the editor is
// only opened and closed, while a 0 typed into it is kept.
class QuantityEditor : public QLineEdit {
public:
    explicit QuantityEditor(QWidget* parent) : QLineEdit(parent) {
        setValidator(new DigitsValidator(0, this));
        setAlignment(Qt::AlignCenter);
        setFrame(false);
        setFont(cxStyle_Qta().font);
        connect(this, &QLineEdit::textEdited, this, [this] { touched = true; });
    }

    bool touched = false;
};

// A navigator button's picture: a triangle pointing left or right, with a bar for first and
// last.
QIcon navigatorIcon(bool right, bool bar) {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 40, 40));
    QPainterPath triangle;
    if (right) {
        triangle.moveTo(5, 3);
        triangle.lineTo(11, 8);
        triangle.lineTo(5, 13);
    } else {
        triangle.moveTo(11, 3);
        triangle.lineTo(5, 8);
        triangle.lineTo(11, 13);
    }
    triangle.closeSubpath();
    p.drawPath(triangle);
    if (bar)
        p.drawRect(right ? QRectF(11.5, 3, 2, 10) : QRectF(2.5, 3, 2, 10));
    return QIcon(pixmap);
}

} // namespace

// ArticleGridHeader

ArticleGridHeader::ArticleGridHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
    setFont(cxStyleHeader().font);
    setDefaultAlignment(Qt::AlignCenter);
    setHighlightSections(false);
    setSectionsMovable(false);
    // A click sorts by the columns that can be sorted; the grid tells them from the others.
    setSectionsClickable(true);
    // The picture column narrows with the lowest rows.
    setMinimumSectionSize(20);
}

bool ArticleGridHeader::sortable(int logicalIndex) const {
    return qobject_cast<const ArticleTableModel*>(model()) &&
           IsHeaderSortable(ArticleTableModel::columnOf(logicalIndex));
}

QRect ArticleGridHeader::captionRect(const QRect& section, int logicalIndex) const {
    return section.adjusted(2, 1, sortable(logicalIndex) ? -3 - kArrowRoom : -3, -2);
}

int ArticleGridHeader::captionHeight(int logicalIndex) const {
    const QString caption =
        model() ? model()->headerData(logicalIndex, orientation()).toString() : QString();
    const QRect room = captionRect(QRect(0, 0, sectionSize(logicalIndex), 10000), logicalIndex);
    return fontMetrics().boundingRect(room, kCaptionFlags, caption).height() + 4;
}

int ArticleGridHeader::captionWidth(int logicalIndex) const {
    const QString caption =
        model() ? model()->headerData(logicalIndex, orientation()).toString() : QString();
    int widest = 0;
    for (const QString& word : caption.split(u' ', Qt::SkipEmptyParts))
        widest = std::max(widest, fontMetrics().horizontalAdvance(word));
    const QRect room = captionRect(QRect(0, 0, 100, 100), logicalIndex);
    // The caption's margins, and a pixel for the rounding of the font's advances.
    return widest + (100 - room.width()) + 1;
}

void ArticleGridHeader::setSortShown(int section, bool descending) {
    m_sortSection = section;
    m_sortDescending = descending;
    viewport()->update();
}

QSize ArticleGridHeader::sizeHint() const {
    QSize size = QHeaderView::sizeHint();
    int height = kHeaderHeight;
    for (int section = 0; model() && section < count(); ++section) {
        if (!isSectionHidden(section))
            height = std::max(height, captionHeight(section));
    }
    size.setHeight(height);
    return size;
}

void ArticleGridHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
    const CellStyle& style = cxStyleHeader();
    painter->save();
    painter->fillRect(rect, style.background);
    painter->setPen(QColor(128, 128, 128));
    painter->drawLine(rect.topRight(), rect.bottomRight());
    painter->drawLine(rect.bottomLeft(), rect.bottomRight());
    painter->setPen(style.fontColor);
    painter->setFont(style.font);
    painter->drawText(captionRect(rect, logicalIndex), kCaptionFlags,
                      model()->headerData(logicalIndex, orientation()).toString());
    if (logicalIndex == m_sortSection) {
        // A small triangle in the arrow's room, up or down.
        const QPointF centre(rect.right() - 3 - kArrowRoom / 2.0, rect.center().y());
        const double half = 3.5;
        QPolygonF arrow;
        if (m_sortDescending)
            arrow << QPointF(centre.x() - half, centre.y() - half / 2)
                  << QPointF(centre.x() + half, centre.y() - half / 2)
                  << QPointF(centre.x(), centre.y() + half);
        else
            arrow << QPointF(centre.x() - half, centre.y() + half / 2)
                  << QPointF(centre.x() + half, centre.y() + half / 2)
                  << QPointF(centre.x(), centre.y() - half);
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(style.fontColor);
        painter->drawPolygon(arrow);
    }
    painter->restore();
}

// ArticleCellDelegate

QRect ArticleCellDelegate::checkRect(const QStyleOptionViewItem& option) {
    const QStyle* style = option.widget ? option.widget->style() : QApplication::style();
    const int width = style->pixelMetric(QStyle::PM_IndicatorWidth, &option, option.widget);
    const int height = style->pixelMetric(QStyle::PM_IndicatorHeight, &option, option.widget);
    QRect rect(0, 0, width, height);
    rect.moveCenter(option.rect.center());
    return rect;
}

void ArticleCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QWidget* widget = option.widget;
    const QStyle* style = widget ? widget->style() : QApplication::style();
    const auto* view = qobject_cast<const QAbstractItemView*>(widget);

    QColor background = index.data(Qt::BackgroundRole).value<QColor>();
    QColor fontColor = index.data(Qt::ForegroundRole).value<QColor>();
    const bool focusedCell = view && view->currentIndex() == index;
    if (option.state.testFlag(QStyle::State_Selected) && !focusedCell &&
        !index.data(ArticleTableModel::KeepColorsSelectedRole).toBool()) {
        background = option.palette.color(QPalette::Active, QPalette::Highlight);
        fontColor = Qt::white;
    }
    // Selection is painted here, never again by the style.
    opt.state.setFlag(QStyle::State_Selected, false);
    opt.backgroundBrush = background;
    opt.palette.setColor(QPalette::Text, fontColor);

    switch (articleColumnOf(index)) {
    case ArticleColumn::Carrello: {
        painter->fillRect(option.rect, background);
        // Centred on the row height, truncating toward zero: in rows lower than the picture it
        // moves up.
        const QPoint at(option.rect.left() + 1,
                        option.rect.top() + (option.rect.height() - kCartImageSize) / 2);
        painter->drawPixmap(at, ImageList24(Image24::CartCell));
        return;
    }
    case ArticleColumn::Immagine: {
        painter->fillRect(option.rect, background);
        const auto* model = qobject_cast<const ArticleTableModel*>(index.model());
        const QRect area = option.rect.adjusted(1, 1, -1, -1);
        const QImage picture = model ? model->thumbnail(index.row(), area.size()) : QImage();
        if (picture.isNull())
            return;
        // The thumbnail's pixmap is kept for the next paint of the same cell.
        const QString key = u"ArticleGrid/%1"_s.arg(picture.cacheKey());
        QPixmap pixmap;
        if (!QPixmapCache::find(key, &pixmap)) {
            pixmap = QPixmap::fromImage(picture);
            QPixmapCache::insert(key, pixmap);
        }
        QRect target(QPoint(), picture.size());
        target.moveCenter(area.center());
        painter->drawPixmap(target, pixmap);
        return;
    }
    case ArticleColumn::Omaggio: {
        painter->fillRect(option.rect, background);
        const QVariant check = index.data(Qt::CheckStateRole);
        if (!check.isValid())
            return;
        QStyleOptionViewItem box = opt;
        box.rect = checkRect(option);
        box.state.setFlag(QStyle::State_On, check.toInt() == Qt::Checked);
        box.state.setFlag(QStyle::State_Off, check.toInt() != Qt::Checked);
        style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &box, painter, widget);
        return;
    }
    default: {
        // The style's own focus frame would tint the focused cell: a dotted frame marks it.
        opt.state.setFlag(QStyle::State_HasFocus, false);
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
        if (focusedCell && option.state.testFlag(QStyle::State_HasFocus)) {
            painter->save();
            painter->setPen(QPen(fontColor, 1, Qt::DotLine));
            painter->setBrush(Qt::NoBrush);
            painter->drawRect(option.rect.adjusted(1, 1, -2, -2));
            painter->restore();
        }
    }
    }
}

QWidget* ArticleCellDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                           const QModelIndex& index) const {
    switch (articleColumnOf(index)) {
    case ArticleColumn::Quantita:
        return new QuantityEditor(parent);
    case ArticleColumn::Descrizione: {
        auto* edit = new QLineEdit(parent);
        edit->setFrame(false);
        edit->setMaxLength(250);
        edit->setFont(cxStyleYellow().font);
        return edit;
    }
    default:
        return QStyledItemDelegate::createEditor(parent, option, index);
    }
}

void ArticleCellDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    if (auto* quantity = dynamic_cast<QuantityEditor*>(editor)) {
        const QVariant value = index.data(Qt::EditRole);
        quantity->setText(value.isNull() ? QString() : QString::number(value.toLongLong()));
        quantity->touched = false;
        return;
    }
    QStyledItemDelegate::setEditorData(editor, index);
}

void ArticleCellDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                       const QModelIndex& index) const {
    if (auto* quantity = dynamic_cast<QuantityEditor*>(editor)) {
        if (!quantity->touched)
            return;
        model->setData(index, quantity->text(), Qt::EditRole);
        return;
    }
    QStyledItemDelegate::setModelData(editor, model, index);
}

bool ArticleCellDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                      const QStyleOptionViewItem& option,
                                      const QModelIndex& index) {
    if (articleColumnOf(index) != ArticleColumn::Omaggio)
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    // The check box is drawn in the middle of the cell, so it is hit there.
    if (!index.flags().testFlag(Qt::ItemIsUserCheckable))
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        return mouse->button() == Qt::LeftButton &&
               checkRect(option).contains(mouse->position().toPoint());
    }
    case QEvent::MouseButtonRelease: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton ||
            !checkRect(option).contains(mouse->position().toPoint()))
            return false;
        break;
    }
    case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key != Qt::Key_Space && key != Qt::Key_Select)
            return false;
        break;
    }
    default:
        return false;
    }
    const bool checked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    // The model hands the tick over at once, as an operation of the window.
    return model->setData(index, static_cast<int>(checked ? Qt::Unchecked : Qt::Checked),
                          Qt::CheckStateRole);
}

// ArticleGrid

ArticleGrid::ArticleGrid(QWidget* parent) : QTableView(parent) {
    setObjectName(u"DbGrid"_s);
    viewport()->setObjectName(u"DbGridDBTableView"_s);
    setItemDelegate(new ArticleCellDelegate(this));

    // Flat: a plain frame and flat header sections in the header style.
    setFrameShape(QFrame::Box);
    setFrameShadow(QFrame::Plain);
    setHorizontalHeader(new ArticleGridHeader(this));
    connect(horizontalHeader(), &QHeaderView::sectionResized, this,
            [this](int column, int /*oldSize*/, int newSize) {
                // A width the grid did not take away to fit is one given to the column.
                if (!m_fitting && column < m_givenWidth.size() && !isColumnHidden(column))
                    m_givenWidth[column] = newSize;
                updateGeometries();
            });
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(m_rowHeight);

    setFont(cxStyleCells().font);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setWordWrap(true);
    // Tab goes from cell to cell and on to the next row; the editor opens on a second click on
    // the focused cell (see the mouse handlers) or on a key, never on the first click.
    setTabKeyNavigation(true);
    setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    viewport()->setMouseTracking(true);

    connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        if (m_model && index.isValid())
            Q_EMIT cellClicked(articleColumnOf(index), index.row());
    });
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int section) {
        const ArticleColumn column = ArticleTableModel::columnOf(section);
        if (m_model && IsHeaderSortable(column))
            Q_EMIT sortRequested(column);
    });
    connect(qApp, &QApplication::focusChanged, this, &ArticleGrid::focusChanged);
}

ArticleGrid::~ArticleGrid() {
    if (m_model)
        m_model->setCommandRunner({});
}

void ArticleGrid::setModel(QAbstractItemModel* model) {
    if (m_model) {
        disconnect(m_model, nullptr, this, nullptr);
        m_model->setCommandRunner({});
    }
    QTableView::setModel(model);
    m_model = qobject_cast<ArticleTableModel*>(model);
    if (!m_model)
        return;
    // What an edit hands over may write the cart: the window takes no input meanwhile, and the
    // edit starts nothing while another operation of the window runs.
    m_model->setCommandRunner(
        [this](std::function<QCoro::Task<void>()> start) { RunUserOperation(*window(), start); });
    for (int column = 0; column < ArticleColumnCount; ++column) {
        const ArticleColumnDef& def = articleColumnDef(ArticleTableModel::columnOf(column));
        setColumnWidth(column, def.width);
        setColumnHidden(column, def.hidden);
    }
    m_givenWidth.clear();
    for (int column = 0; column < ArticleColumnCount; ++column)
        m_givenWidth.append(articleColumnDef(ArticleTableModel::columnOf(column)).width);
    if (m_rowHeightChosen)
        setColumnWidth(ArticleTableModel::indexOf(ArticleColumn::Immagine), pictureColumnWidth());
    ensureReadable();

    connect(m_model, &ArticleTableModel::currentRowChanged, this, &ArticleGrid::followDataSet);
    // A new page keeps the keyboard in the column it was in: a sort from the keyboard, pressed
    // again, turns the same column round.
    connect(m_model, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        if (currentIndex().isValid())
            m_columnShown = currentIndex().column();
    });
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        // The review has no 48-hour text: its column would stay empty. The line amounts are the
        // review's alone.
        setColumnHidden(ArticleTableModel::indexOf(ArticleColumn::QDisponibile48hStr),
                        m_model->reviewMode());
        setColumnHidden(ArticleTableModel::indexOf(ArticleColumn::Importo), !m_model->reviewMode());
        followDataSet(m_model->currentRow());
        ensureReadable();
    });
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) { viewRowChanged(current); });
    followDataSet(m_model->currentRow());
}

void ArticleGrid::setOmaggioVisible(bool visible) {
    setColumnHidden(ArticleTableModel::indexOf(ArticleColumn::Omaggio), !visible);
    ensureReadable();
}

void ArticleGrid::setSortShown(std::optional<ArticleColumn> column, bool descending) {
    static_cast<ArticleGridHeader*>(horizontalHeader())
        ->setSortShown(column ? ArticleTableModel::indexOf(*column) : -1, descending);
}

int ArticleGrid::readableWidth(int column) const {
    int width = static_cast<const ArticleGridHeader*>(horizontalHeader())->captionWidth(column);
    const ArticleColumn articleColumn = ArticleTableModel::columnOf(column);
    // The numbers and the barcodes show whole, and the codes word by word as they wrap at their
    // spaces; other texts wrap anywhere they must and the picture scales.
    QStringList texts;
    bool byWord = false;
    switch (articleColumn) {
    case ArticleColumn::IdArtDep:
        texts << u"99999"_s;
        break;
    case ArticleColumn::Quantita:
        // Room for what is typed into it.
        texts << u"9999"_s;
        break;
    case ArticleColumn::CodiceIsp:
    case ArticleColumn::CodProd:
        byWord = true;
        break;
    case ArticleColumn::Barcode:
    case ArticleColumn::AliquotaIva:
    case ArticleColumn::PezziPerConfezione:
    case ArticleColumn::QMinAcq:
    case ArticleColumn::PrezzoDeposito:
    case ArticleColumn::QDisponibile:
    case ArticleColumn::QDisponibile48hStr:
        break;
    default:
        return width;
    }
    for (int row = 0; m_model && row < m_model->rowCount(); ++row) {
        const QString text = m_model->index(row, column).data().toString();
        if (byWord)
            texts << text.split(u' ', Qt::SkipEmptyParts);
        else
            texts << text;
    }
    const QFontMetrics metrics(articleColumnDef(articleColumn).style().font);
    // The margins of the cell's text on both sides, and the grid line.
    const int margins = 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1);
    for (const QString& text : std::as_const(texts))
        width = std::max(width, metrics.horizontalAdvance(text) + margins + 1);
    return width;
}

int ArticleGrid::pictureColumnWidth() const {
    return std::max(m_rowHeight,
                    readableWidth(ArticleTableModel::indexOf(ArticleColumn::Immagine)));
}

void ArticleGrid::ensureReadable() {
    if (!m_model)
        return;
    for (int column = 0; column < ArticleColumnCount; ++column) {
        if (isColumnHidden(column))
            continue;
        const int readable = readableWidth(column);
        if (givenColumnWidth(column) < readable)
            setColumnWidth(column, readable);
    }
    fitColumns();
}

void ArticleGrid::fitColumns() {
    // A grid not on the screen has no width of its own to fit into yet.
    if (!m_model || m_fitting || m_givenWidth.size() != ArticleColumnCount || !isVisible())
        return;
    m_fitting = true;
    QList<int> widths = m_givenWidth;
    int excess = -viewport()->width();
    for (int column = 0; column < ArticleColumnCount; ++column) {
        if (!isColumnHidden(column))
            excess += widths.at(column);
    }
    const auto readable = [this](ArticleColumn column) {
        return readableWidth(ArticleTableModel::indexOf(column));
    };
    // Each step takes a column down to a narrower width while the grid is still too wide: first
    // with the captions' words whole, a word or two a line for the description; on the narrowest
    // screens the notes go on down to a sliver.
    const std::pair<ArticleColumn, int> steps[] = {
        {ArticleColumn::Note, readable(ArticleColumn::Note)},
        {ArticleColumn::Descrizione, std::max(readable(ArticleColumn::Descrizione), 100)},
        {ArticleColumn::Marca, readable(ArticleColumn::Marca)},
        {ArticleColumn::Note, 30},
    };
    for (const auto& [column, narrowest] : steps) {
        const int index = ArticleTableModel::indexOf(column);
        if (isColumnHidden(index))
            continue;
        const int giveUp = std::clamp(excess, 0, std::max(0, widths.at(index) - narrowest));
        widths[index] -= giveUp;
        excess -= giveUp;
    }
    for (int column = 0; column < ArticleColumnCount; ++column) {
        if (!isColumnHidden(column) && columnWidth(column) != widths.at(column))
            setColumnWidth(column, widths.at(column));
    }
    m_fitting = false;
}

int ArticleGrid::givenColumnWidth(int column) const {
    return column >= 0 && column < m_givenWidth.size() ? m_givenWidth.at(column)
                                                       : columnWidth(column);
}

void ArticleGrid::updateGeometries() {
    QTableView::updateGeometries();
    fitColumns();
}

void ArticleGrid::TrackBarPropertiesChange(int value) {
    m_rowHeight = value * 10;
    m_rowHeightChosen = true;
    verticalHeader()->setDefaultSectionSize(m_rowHeight);
    // Rows sized before keep their size in a fixed header: give every row the new one.
    for (int row = 0; model() && row < model()->rowCount(); ++row)
        setRowHeight(row, m_rowHeight);
    // The picture column is as wide as a row is high, and never narrower than its caption.
    if (m_model)
        setColumnWidth(ArticleTableModel::indexOf(ArticleColumn::Immagine), pictureColumnWidth());
}

void ArticleGrid::DbGridExit() {
    if (m_model && !m_model->reviewMode())
        m_model->keepChange();
}

bool ArticleGrid::holds(const QWidget* widget) const {
    return widget && (widget == this || isAncestorOf(widget));
}

void ArticleGrid::focusChanged(QWidget* old, QWidget* now) {
    // Only a move to another control of the same window leaves the grid: a dialog opened over
    // the window (a warning, the quantity dialog) does not.
    if (holds(old) && now && !holds(now) && now->window() == window())
        DbGridExit();
}

void ArticleGrid::followDataSet(int row) {
    if (!m_model || row < 0 || row >= m_model->rowCount())
        return;
    const QModelIndex current = currentIndex();
    if (current.isValid() && current.row() == row)
        return;
    int column = current.isValid() ? current.column() : m_columnShown;
    while (column < ArticleColumnCount - 1 && isColumnHidden(column))
        ++column;
    m_following = true;
    setCurrentIndex(m_model->index(row, column));
    m_following = false;
}

void ArticleGrid::viewRowChanged(const QModelIndex& current) {
    if (m_following || !m_model || !current.isValid())
        return;
    // Leaving a changed row hands the change over, and the data set follows once it is kept.
    if (m_model->setCurrentRow(current.row()))
        return;
    // Until then, and for good when the change is refused, the data set stays on its row: so
    // does the grid, once the event that moved it is over.
    QMetaObject::invokeMethod(
        this, [this] { followDataSet(m_model ? m_model->currentRow() : -1); },
        Qt::QueuedConnection);
}

void ArticleGrid::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    // Rows are never inserted or deleted through the grid.
    if (key == Qt::Key_Insert || key == Qt::Key_Delete) {
        event->accept();
        return;
    }
    const QModelIndex current = currentIndex();
    // The header's click from the keyboard: the column of the focused cell.
    if (key == Qt::Key_O && event->modifiers() == Qt::ControlModifier) {
        event->accept();
        if (m_model && current.isValid() && state() != EditingState &&
            IsHeaderSortable(articleColumnOf(current)))
            Q_EMIT sortRequested(articleColumnOf(current));
        return;
    }
    if (m_model && current.isValid() && state() != EditingState) {
        if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) &&
            isClickable(articleColumnOf(current))) {
            event->accept();
            Q_EMIT cellClicked(articleColumnOf(current), current.row());
            return;
        }
        // Escape drops a change that was typed but not kept yet.
        DataSet* shown = m_model->dataSet();
        if (key == Qt::Key_Escape && shown &&
            (shown->state() == DataSetState::Edit || shown->state() == DataSetState::Insert)) {
            event->accept();
            RunHandler([shown] { shown->cancel(); });
            return;
        }
    }
    QTableView::keyPressEvent(event);
}

void ArticleGrid::mousePressEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    m_pressedOnCurrent = index.isValid() && index == currentIndex() ? index : QModelIndex();
    QTableView::mousePressEvent(event);
}

void ArticleGrid::mouseDoubleClickEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    m_pressedOnCurrent = index.isValid() && index == currentIndex() ? index : QModelIndex();
    QTableView::mouseDoubleClickEvent(event);
}

void ArticleGrid::mouseReleaseEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    const QPersistentModelIndex pressed = std::exchange(m_pressedOnCurrent, {});
    QTableView::mouseReleaseEvent(event);
    // The second click on the focused cell opens its editor.
    if (event->button() == Qt::LeftButton && pressed.isValid() && index == pressed &&
        index == currentIndex() && state() != EditingState &&
        index.flags().testFlag(Qt::ItemIsEditable))
        edit(index);
}

void ArticleGrid::mouseMoveEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    if (m_model && index.isValid() && isClickable(articleColumnOf(index)))
        viewport()->setCursor(Qt::PointingHandCursor);
    else
        viewport()->setCursor(Qt::ArrowCursor);
    QTableView::mouseMoveEvent(event);
}

// RowNavigator

RowNavigator::RowNavigator(QWidget* parent) : QWidget(parent) {
    setObjectName(u"cxDBNavigator1"_s);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    const auto button = [&](const QString& name, const QString& hint, const QIcon& icon) {
        auto* b = new QToolButton(this);
        b->setObjectName(name);
        b->setToolTip(hint);
        b->setIcon(icon);
        b->setAutoRaise(true);
        b->setFocusPolicy(Qt::NoFocus);
        layout->addWidget(b);
        return b;
    };
    m_first = button(u"NavFirst"_s, u"Primo rigo"_s, navigatorIcon(false, true));
    m_prior = button(u"NavPrior"_s, u"Rigo precedente"_s, navigatorIcon(false, false));
    m_next = button(u"NavNext"_s, u"Rigo successivo"_s, navigatorIcon(true, false));
    m_last = button(u"NavLast"_s, u"Ultimo rigo"_s, navigatorIcon(true, true));
    const auto current = [this] {
        return m_grid && m_grid->currentIndex().isValid() ? m_grid->currentIndex().row() : -1;
    };
    connect(m_first, &QToolButton::clicked, this, [this] { moveTo(0); });
    connect(m_prior, &QToolButton::clicked, this, [this, current] { moveTo(current() - 1); });
    connect(m_next, &QToolButton::clicked, this, [this, current] { moveTo(current() + 1); });
    connect(m_last, &QToolButton::clicked, this,
            [this] { moveTo(m_grid && m_grid->model() ? m_grid->model()->rowCount() - 1 : -1); });
    updateButtons();
}

void RowNavigator::setGrid(QAbstractItemView* grid) {
    for (const QMetaObject::Connection& connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
    m_grid = grid;
    // The buttons follow the grid's current row and its number of rows.
    if (grid && grid->selectionModel() && grid->model()) {
        const QAbstractItemModel* model = grid->model();
        m_connections = {
            connect(grid->selectionModel(), &QItemSelectionModel::currentChanged, this,
                    &RowNavigator::updateButtons),
            connect(model, &QAbstractItemModel::modelReset, this, &RowNavigator::updateButtons),
            connect(model, &QAbstractItemModel::rowsInserted, this, &RowNavigator::updateButtons),
            connect(model, &QAbstractItemModel::rowsRemoved, this, &RowNavigator::updateButtons),
        };
    }
    updateButtons();
}

void RowNavigator::moveTo(int row) {
    if (!m_grid || !m_grid->model() || row < 0 || row >= m_grid->model()->rowCount())
        return;
    const QModelIndex current = m_grid->currentIndex();
    m_grid->setCurrentIndex(m_grid->model()->index(row, current.isValid() ? current.column() : 0));
    updateButtons();
}

void RowNavigator::updateButtons() {
    const int rows = m_grid && m_grid->model() ? m_grid->model()->rowCount() : 0;
    const QModelIndex current = m_grid ? m_grid->currentIndex() : QModelIndex();
    const int row = current.isValid() ? current.row() : -1;
    m_first->setEnabled(rows > 0 && row != 0);
    m_prior->setEnabled(rows > 0 && row > 0);
    m_next->setEnabled(rows > 0 && row < rows - 1);
    m_last->setEnabled(rows > 0 && row != rows - 1);
}
