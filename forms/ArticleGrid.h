#pragma once

#include "forms/BaseWindow.h"
#include "shop/ArticleTableModel.h"

#include <QHeaderView>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QWidget>

#include <optional>

class QToolButton;

// The article grid of the main window (`DbGrid`, with its one table view `DbGridDBTableView`):
// the view settings, the painting of every cell, the hand cursor over the clickable cells, the
// row height chosen on the toolbar, and the hand-over of a typed quantity when the focus leaves it.
// What the cells show comes from an ArticleTableModel.

// Paints the cells with the colours the model gives (the selected row in the highlight colour,
// but for the focused cell and a signed-in customer's quantity cell), the cart picture in cart
// cells, the thumbnail scaled into its square cell, the free-gift check box; and gives the
// quantity its spin editor.
class ArticleCellDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override;

protected:
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

private:
    static QRect checkRect(const QStyleOptionViewItem& option);
};

// The flat header of the grid, in the header style. Captions wrap onto more lines at their
// spaces, and the header grows to show them, never lower than 32 pixels. The column the pages are
// sorted by shows an arrow: up from the lowest value, down from the highest.
class ArticleGridHeader : public QHeaderView {
    Q_OBJECT

public:
    explicit ArticleGridHeader(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    // The arrow on `section`, none for -1.
    void setSortShown(int section, bool descending);
    int sortSection() const noexcept { return m_sortSection; }
    bool sortDescending() const noexcept { return m_sortDescending; }
    // The narrowest width at which every word of the caption of `logicalIndex` shows whole, with
    // the arrow's room in a column that can be sorted.
    int captionWidth(int logicalIndex) const;

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;

private:
    bool sortable(int logicalIndex) const;
    QRect captionRect(const QRect& section, int logicalIndex) const;
    int captionHeight(int logicalIndex) const;

    int m_sortSection = -1;
    bool m_sortDescending = false;
};

class ArticleGrid : public QTableView, public GivenColumnWidths {
    Q_OBJECT

public:
    explicit ArticleGrid(QWidget* parent = nullptr);
    ~ArticleGrid() override;

    // Takes an ArticleTableModel (any other model is shown without the grid's behaviour), runs the
    // commands its edits turn into as operations of the grid's window and gives the columns their
    // design widths and visibility.
    void setModel(QAbstractItemModel* model) override;
    ArticleTableModel* articleModel() const noexcept { return m_model; }

    int dataRowHeight() const noexcept { return m_rowHeight; }
    // The free-gift column is shown to agents only.
    void setOmaggioVisible(bool visible);
    // The arrow on the header of the column the pages are sorted by; none without one.
    void setSortShown(std::optional<ArticleColumn> column, bool descending);
    // Widens the columns too narrow to show their header's words and the numbers of the rows
    // whole, in the fonts of this system; wider columns stay as they are.
    void ensureReadable();
    // The columns as wide as they were given, but for those that matter least when the grid is
    // narrower than all of them: the notes give up their width first, then the description (to a
    // word or two a line), then the brand, each while its caption's words stay whole; on the
    // narrowest screens the notes then shrink to a sliver. So the quantity and the cart stay in
    // view on a laptop's screen, and the columns get their width back as the grid grows.
    void fitColumns();
    int givenColumnWidth(int column) const override;

    // The track bar's value × 10 pixels becomes the row height, and the picture column as wide,
    // so the pictures are drawn in square cells that grow with the row.
    void TrackBarPropertiesChange(int value);
    // The focus left the grid: a quantity typed into the page query and not yet handed over goes
    // to the session now, which checks it and writes the cart. A change of the review stays.
    void DbGridExit();

Q_SIGNALS:
    // A data cell was clicked, or Enter or Space was pressed on a focused picture or cart cell.
    void cellClicked(ArticleColumn column, int row);
    // The header of a column that can be sorted was clicked, or Ctrl+O pressed in one of its cells.
    void sortRequested(ArticleColumn column);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void updateGeometries() override;

private:
    void focusChanged(QWidget* old, QWidget* now);
    void followDataSet(int row);
    void viewRowChanged(const QModelIndex& current);
    bool holds(const QWidget* widget) const;
    int readableWidth(int column) const;
    int pictureColumnWidth() const;
    static bool isClickable(ArticleColumn column) {
        return column == ArticleColumn::Immagine || column == ArticleColumn::Carrello;
    }

    QPointer<ArticleTableModel> m_model;
    int m_rowHeight = kDesignRowHeight;
    bool m_rowHeightChosen = false; // the picture column keeps its design width until then
    bool m_following = false;       // the view is being moved to the data set's row
    int m_columnShown = 0;          // the column of the current cell before the rows were replaced
    QPersistentModelIndex m_pressedOnCurrent;
    // The width each column was given, by design, by the stored layout or by the user; a column
    // that gives up width for fitColumns is narrower on the screen.
    QList<int> m_givenWidth;
    bool m_fitting = false;
};

// The row navigator of the toolbar (`cxDBNavigator1`): first, prior, next and last row of the
// grid.
class RowNavigator : public QWidget {
    Q_OBJECT

public:
    explicit RowNavigator(QWidget* parent = nullptr);

    // Binds the buttons to `grid`, which must already have its model.
    void setGrid(QAbstractItemView* grid);

    QToolButton* first() const noexcept { return m_first; }
    QToolButton* prior() const noexcept { return m_prior; }
    QToolButton* next() const noexcept { return m_next; }
    QToolButton* last() const noexcept { return m_last; }

private:
    void moveTo(int row);
    void updateButtons();

    QPointer<QAbstractItemView> m_grid;
    QList<QMetaObject::Connection> m_connections;
    QToolButton* m_first;
    QToolButton* m_prior;
    QToolButton* m_next;
    QToolButton* m_last;
};
