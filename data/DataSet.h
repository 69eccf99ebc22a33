#pragma once

#include <QList>
#include <QString>
#include <QVariant>

#include <functional>

// Rows of a result held in memory, with a current row and fields found by name without regard
// to case. Null cells are invalid QVariants; the typed readers give 0 or the empty text for them.
//
// A data set is also what the grid edits: a row is put into edit state, its values are set, and
// the row is posted (kept) or cancelled (put back). What a kept row means for the cart or the order
// is up to whoever edits it: a data set writes nothing anywhere. The OnCalcFields hook fills the
// calculated fields of a row whenever its values are read in or change. Observers (the grid's table
// model) are told about every change of rows and of the current row.
//
// Field definitions set with setFieldDefs() outlive close(): an in-memory table opens with them
// (open() without arguments), and a query opened with the columns of a result takes the flags of
// the definition of the same name and gets the calculated fields appended.

enum class FieldType { Integer, Float, Text, Memo, Blob, Date, Time, DateTime, Boolean };

struct Field {
    QString name;
    FieldType type = FieldType::Text;
    int size = 0;            // characters of a text field
    bool readOnly = false;   // setValue refuses it (loading rows does not)
    bool required = false;   // post refuses a row where it is null
    bool calculated = false; // filled by OnCalcFields, never read from a result
};

enum class DataSetState {
    Inactive,   // closed
    Browse,     // open, no pending change
    Edit,       // the current row is being changed
    Insert,     // the current row was appended and is being filled
    CalcFields, // OnCalcFields is running for one row
};

class DataSet;

// Follows the changes of a data set. Every "about to" call is followed by its "done" call, with
// the data set changed in between, as Qt's item models want it.
class DataSetObserver {
public:
    virtual ~DataSetObserver() = default;

    // Opened, closed or refilled: everything may have changed.
    virtual void dataSetAboutToReset(DataSet& /*dataSet*/) {}
    virtual void dataSetReset(DataSet& /*dataSet*/) {}
    virtual void dataSetRowAboutToBeInserted(DataSet& /*dataSet*/, qsizetype /*row*/) {}
    virtual void dataSetRowInserted(DataSet& /*dataSet*/, qsizetype /*row*/) {}
    virtual void dataSetRowAboutToBeRemoved(DataSet& /*dataSet*/, qsizetype /*row*/) {}
    virtual void dataSetRowRemoved(DataSet& /*dataSet*/, qsizetype /*row*/) {}
    // Values or edit state of the row changed.
    virtual void dataSetRowChanged(DataSet& /*dataSet*/, qsizetype /*row*/) {}
    virtual void dataSetCurrentRowChanged(DataSet& /*dataSet*/, qsizetype /*row*/) {}
    // The data set is going away: forget it.
    virtual void dataSetDestroyed(DataSet& /*dataSet*/) {}
};

class DataSet {
public:
    using Row = QList<QVariant>;
    using Hook = std::function<void(DataSet&)>;

    DataSet() = default;
    // A copy takes the rows, the definitions and the hooks, never the observers.
    DataSet(const DataSet& other);
    DataSet& operator=(const DataSet& other);
    ~DataSet();

    // Fills the calculated fields of the row being computed with setValue().
    Hook OnCalcFields;

    // The fields an in-memory table opens with, and the flags and calculated fields a query
    // takes when it is opened with the columns of a result.
    void setFieldDefs(QList<Field> defs);
    const QList<Field>& fieldDefs() const noexcept { return m_defs; }
    // A query whose blobs are read later, by the key of their row, when something shows them:
    // its blob cells stay null, which saves the exchanges a blob costs with the server.
    void setReadsBlobs(bool reads) noexcept { m_readsBlobs = reads; }
    bool readsBlobs() const noexcept { return m_readsBlobs; }

    void open(QList<Field> fields, QList<Row> rows);
    // Opens an empty in-memory table with the field definitions.
    void open();
    // Cancels a pending change and empties the data set.
    void close();
    bool isOpen() const noexcept { return m_state != DataSetState::Inactive; }
    DataSetState state() const noexcept { return m_state; }

    const QList<Field>& fields() const noexcept { return m_fields; }
    // Index of the field named `name`, -1 when there is none.
    qsizetype fieldIndex(const QString& name) const;

    qsizetype recordCount() const noexcept { return m_rows.size(); }
    bool isEmpty() const noexcept { return m_rows.isEmpty(); }
    // Moving to another row first posts a changed row, or cancels an unchanged one.
    void first();
    void next();
    void prior();
    void last();
    void setRecNo(qsizetype index);
    bool eof() const noexcept { return m_recNo >= m_rows.size(); }
    qsizetype recNo() const noexcept { return m_recNo; }
    const Row& row(qsizetype index) const { return m_rows.at(index); }

    // Readers of the current row; a field that does not exist raises a DatabaseError.
    QVariant value(const QString& name) const;
    bool isNull(const QString& name) const;
    qint64 asInteger(const QString& name) const;
    double asFloat(const QString& name) const;
    QString asString(const QString& name) const;
    QByteArray asBytes(const QString& name) const;

    // Puts the current row into edit state; an empty data set gets a new row instead.
    void edit();
    // Appends an empty row, makes it current and puts it into insert state.
    void append();
    // Sets a field of the row in edit or insert state, converted to the field's type (a null or
    // empty value makes the cell null). Inside OnCalcFields only calculated fields can be set.
    void setValue(const QString& name, const QVariant& value);
    // True once a value was set in the pending change.
    bool modified() const noexcept { return m_modified; }
    // Keeps the pending change once the required fields have values; a missing one raises a
    // DatabaseError and leaves the row in edit state. Does nothing in browse state.
    void post();
    // Drops the pending change: an edited row gets its values back, an appended row goes.
    void cancel();
    // Posts a changed row and cancels an unchanged one, as moving to another row does.
    void checkBrowseMode();

    // Loading rows into an open in-memory table: neither edit state nor hooks nor read-only
    // flags take part, only the calculated fields are computed. `values` are in field order;
    // missing ones are null.
    void appendRow(Row values);
    // Appends every row of `source`, each column into the field of the same name; columns
    // without such a field are dropped, fields without such a column stay null.
    void appendRowsFrom(const DataSet& source);

    void addObserver(DataSetObserver* observer);
    void removeObserver(DataSetObserver* observer);

private:
    qsizetype requireField(const QString& name) const;
    qsizetype currentIndex() const noexcept;
    const QVariant& cell(const QString& name) const;
    void requireOpen() const;
    void moveTo(qsizetype index);
    void calculate(qsizetype index);
    void copyFrom(const DataSet& other);
    void endReset();

    template <typename Call>
    void notify(Call call);

    QList<Field> m_defs;
    QList<Field> m_fields;
    QList<Row> m_rows;
    qsizetype m_recNo = 0;
    DataSetState m_state = DataSetState::Inactive;
    // While OnCalcFields runs: the row being computed and the state to go back to.
    qsizetype m_calcRow = 0;
    DataSetState m_stateBeforeCalc = DataSetState::Inactive;
    bool m_modified = false;
    bool m_readsBlobs = true;
    Row m_savedRow; // the edited row as it was, for cancel()
    QList<DataSetObserver*> m_observers;
};
