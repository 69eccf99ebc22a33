/*
 * Keeps the rows of a result in memory with a current row, and moves each row through browse, edit
 * and insert states while telling observers of every change. Rows come in through open(),
 * appendRow() and appendRowsFrom(). setValue() changes the row being edited, converting the value
 * with converted(), and post() or cancel() ends the change. Moving to another row goes through
 * checkBrowseMode() first. calculate() switches the state to CalcFields for one row while
 * OnCalcFields runs, so cell() and setValue() work on m_calcRow instead of m_recNo. Every reset is
 * announced by dataSetAboutToReset and closed by endReset().
 */
#include "data/DataSet.h"

#include "data/DbErrors.h"

#include <QDate>
#include <QLocale>

#include <algorithm>
#include <optional>
#include <type_traits>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

DatabaseError fieldError(const Field& field, const QString& what) {
    return DatabaseError(u"Field '"_s + field.name + u"' "_s + what);
}

DatabaseError closedError() {
    return DatabaseError(u"Cannot perform this operation on a closed dataset"_s);
}

// A number typed by the user or given by the program: the user's own decimal separator first,
// then the dot.
template <typename Number>
std::optional<Number> parseNumber(const QString& text) {
    // The default locale is tried first; only text it rejects gets a second try with the C
    // locale's dot, so both the user's form and the program's form are read.
    bool ok = false;
    Number result{};
    if constexpr (std::is_same_v<Number, double>) {
        result = QLocale().toDouble(text, &ok);
        if (!ok)
            result = QLocale::c().toDouble(text, &ok);
    } else {
        result = QLocale().toLongLong(text, &ok);
        if (!ok)
            result = QLocale::c().toLongLong(text, &ok);
    }
    return ok ? std::optional<Number>(result) : std::nullopt;
}

// `value` as the field keeps it. Null stays null, and so does an empty text for every field that
// is not a text: an emptied number cell means "no value".
QVariant converted(const Field& field, const QVariant& value) {
    // A null comes back as an invalid QVariant, the null cell, whatever the field type, and never
    // raises.
    if (!value.isValid() || value.isNull())
        return {};
    // Only strings are trimmed, so the empty-text test below never turns a non-string value into
    // null.
    const bool isText = value.typeId() == QMetaType::QString;
    const QString text = isText ? value.toString().trimmed() : QString();
    switch (field.type) {
    case FieldType::Text:
    case FieldType::Memo:
        // Text and memo keep the untrimmed string, and an empty string stays an empty string, not
        // null.
        return value.toString();
    case FieldType::Integer: {
        // A number cell typed as "   " trims to empty and becomes null instead of raising.
        if (isText && text.isEmpty())
            return {};
        if (isText) {
            if (const auto number = parseNumber<qlonglong>(text))
                return QVariant::fromValue<qint64>(*number);
        } else if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float) {
            // A double is rounded rather than cut: 2.5 gives 3.
            return QVariant::fromValue<qint64>(qRound64(value.toDouble()));
        } else {
            bool ok = false;
            const qint64 number = value.toLongLong(&ok);
            if (ok)
                return QVariant::fromValue(number);
        }
        // Reached when the text parses in neither locale or the non-string value does not convert;
        // the cell is left unchanged.
        throw DatabaseError(u"'"_s + value.toString() + u"' is not a valid integer value"_s);
    }
    case FieldType::Float: {
        if (isText && text.isEmpty())
            return {};
        if (isText) {
            if (const auto number = parseNumber<double>(text))
                return *number;
        } else {
            bool ok = false;
            const double number = value.toDouble(&ok);
            if (ok)
                return number;
        }
        throw DatabaseError(u"'"_s + value.toString() + u"' is not a valid floating point value"_s);
    }
    case FieldType::Boolean:
        // A boolean never raises: any value goes through QVariant's own truth rule.
        return value.toBool();
    case FieldType::Blob:
        return value.toByteArray();
    case FieldType::Date:
    case FieldType::Time:
    case FieldType::DateTime:
        // Date and time values are stored as given, without checking their type.
        return value;
    }
    return value;
}

} // namespace

// copyFrom() leaves m_observers alone, so a new copy starts with no observers.
DataSet::DataSet(const DataSet& other) {
    copyFrom(other);
}

DataSet& DataSet::operator=(const DataSet& other) {
    if (this == &other)
        return *this;
    // The target keeps its own observers, and they see the copy as a full reset.
    notify([this](DataSetObserver& o) { o.dataSetAboutToReset(*this); });
    copyFrom(other);
    endReset();
    return *this;
}

DataSet::~DataSet() {
    // Observers are told but not removed; after this call they must drop any pointer to the data
    // set.
    notify([this](DataSetObserver& o) { o.dataSetDestroyed(*this); });
}

// The pending change goes along too (state, saved row, modified flag), so a copy made mid-edit can
// still be posted or cancelled.
void DataSet::copyFrom(const DataSet& other) {
    OnCalcFields = other.OnCalcFields;
    m_defs = other.m_defs;
    m_readsBlobs = other.m_readsBlobs;
    m_fields = other.m_fields;
    m_rows = other.m_rows;
    m_recNo = other.m_recNo;
    m_state = other.m_state;
    m_calcRow = other.m_calcRow;
    m_stateBeforeCalc = other.m_stateBeforeCalc;
    m_modified = other.m_modified;
    m_savedRow = other.m_savedRow;
}

void DataSet::endReset() {
    // The current-row notice follows the reset so a view restores its current index against the
    // new rows.
    notify([this](DataSetObserver& o) { o.dataSetReset(*this); });
    notify([this](DataSetObserver& o) { o.dataSetCurrentRowChanged(*this, m_recNo); });
}

template <typename Call>
void DataSet::notify(Call call) {
    // An observer may come or go while the others are told.
    const QList<DataSetObserver*> observers = m_observers;
    // Iterating a snapshot: an observer removed by an earlier call is skipped by the contains()
    // check, and one added during the loop is first called on the next notice.
    for (DataSetObserver* observer : observers) {
        if (m_observers.contains(observer))
            call(*observer);
    }
}

void DataSet::addObserver(DataSetObserver* observer) {
    // Null pointers and duplicates are ignored, so each observer hears each notice once.
    if (observer && !m_observers.contains(observer))
        m_observers.append(observer);
}

void DataSet::removeObserver(DataSetObserver* observer) {
    m_observers.removeAll(observer);
}

void DataSet::setFieldDefs(QList<Field> defs) {
    // Only the definitions change; the open fields stay as they are until the next open().
    m_defs = std::move(defs);
}

void DataSet::open(QList<Field> fields, QList<Row> rows) {
    notify([this](DataSetObserver& o) { o.dataSetAboutToReset(*this); });
    // The definitions give the flags of the result's columns and add the calculated fields.
    for (Field& field : fields) {
        for (const Field& def : std::as_const(m_defs)) {
            if (!def.calculated && def.name.compare(field.name, Qt::CaseInsensitive) == 0) {
                field.readOnly = def.readOnly;
                field.required = def.required;
            }
        }
    }
    m_fields = std::move(fields);
    // A calculated definition is added only when the result has no column of that name, so open()
    // with no arguments does not add it twice.
    for (const Field& def : std::as_const(m_defs)) {
        if (def.calculated && fieldIndex(def.name) < 0)
            m_fields.append(def);
    }
    m_rows = std::move(rows);
    // Short rows are padded with null cells up to the field count, which also gives the calculated
    // fields their cells; longer rows are cut.
    for (Row& row : m_rows)
        row.resize(m_fields.size());
    // Any pending change of the old rows is dropped without being posted.
    m_recNo = 0;
    m_state = DataSetState::Browse;
    m_modified = false;
    m_savedRow.clear();
    // Observers hear of the new rows even when a calculation fails.
    struct Done {
        DataSet& self;
        ~Done() { self.endReset(); }
    } done{*this};
    // The state is already Browse here, so each row's calculation restores Browse afterwards.
    for (qsizetype i = 0; i < m_rows.size(); ++i)
        calculate(i);
}

void DataSet::open() {
    open(m_defs, {});
}

void DataSet::close() {
    // A data set that is already closed and empty sends no reset notices.
    if (m_state == DataSetState::Inactive && m_fields.isEmpty() && m_rows.isEmpty())
        return;
    notify([this](DataSetObserver& o) { o.dataSetAboutToReset(*this); });
    m_fields.clear();
    m_rows.clear();
    m_recNo = 0;
    m_state = DataSetState::Inactive;
    m_modified = false;
    m_savedRow.clear();
    endReset();
}

qsizetype DataSet::fieldIndex(const QString& name) const {
    // First match without regard to case, so a later field of the same name is never found.
    for (qsizetype i = 0; i < m_fields.size(); ++i) {
        if (m_fields.at(i).name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

void DataSet::moveTo(qsizetype index) {
    // The range is 0 to size, where size is the eof position: prior() on row 0 asks for -1, gets 0
    // and sends no notice; last() on an empty set asks for -1 and stays at 0.
    index = std::clamp<qsizetype>(index, 0, m_rows.size());
    if (index == m_recNo)
        return;
    m_recNo = index;
    notify([this](DataSetObserver& o) { o.dataSetCurrentRowChanged(*this, m_recNo); });
}

void DataSet::first() {
    // A pending change is posted or cancelled first; if post() throws, the row does not move.
    checkBrowseMode();
    moveTo(0);
}

void DataSet::next() {
    checkBrowseMode();
    moveTo(m_recNo + 1);
}

void DataSet::prior() {
    checkBrowseMode();
    moveTo(m_recNo - 1);
}

void DataSet::last() {
    checkBrowseMode();
    moveTo(m_rows.size() - 1);
}

void DataSet::setRecNo(qsizetype index) {
    // Asking for the current row returns before checkBrowseMode(), so a pending change is kept.
    if (index == m_recNo)
        return;
    checkBrowseMode();
    moveTo(index);
}

qsizetype DataSet::requireField(const QString& name) const {
    const qsizetype index = fieldIndex(name);
    if (index < 0)
        throw DatabaseError(u"Field '"_s + name + u"' not found"_s);
    return index;
}

qsizetype DataSet::currentIndex() const noexcept {
    // While OnCalcFields runs, reads and writes go to the row being computed instead of the
    // current one.
    return m_state == DataSetState::CalcFields ? m_calcRow : m_recNo;
}

const QVariant& DataSet::cell(const QString& name) const {
    const qsizetype index = requireField(name);
    // Raises at eof, which includes every read on an empty data set.
    if (currentIndex() >= m_rows.size())
        throw DatabaseError(u"No current record for field '"_s + name + u"'"_s);
    return m_rows.at(currentIndex()).at(index);
}

void DataSet::requireOpen() const {
    if (m_state == DataSetState::Inactive)
        throw closedError();
}

QVariant DataSet::value(const QString& name) const {
    return cell(name);
}

bool DataSet::isNull(const QString& name) const {
    return cell(name).isNull();
}

qint64 DataSet::asInteger(const QString& name) const {
    const QVariant& v = cell(name);
    // A null reads as 0 and a double is rounded; any other value that toLongLong() rejects, such
    // as the text "abc", raises.
    if (v.isNull())
        return 0;
    if (v.typeId() == QMetaType::Double)
        return qRound64(v.toDouble());
    bool ok = false;
    const qint64 result = v.toLongLong(&ok);
    if (!ok)
        throw DatabaseError(u"'"_s + v.toString() + u"' is not a valid integer value"_s);
    return result;
}

double DataSet::asFloat(const QString& name) const {
    const QVariant& v = cell(name);
    if (v.isNull())
        return 0.0;
    bool ok = false;
    const double result = v.toDouble(&ok);
    if (!ok)
        throw DatabaseError(u"'"_s + v.toString() + u"' is not a valid floating point value"_s);
    return result;
}

QString DataSet::asString(const QString& name) const {
    const QVariant& v = cell(name);
    // Doubles show up to 15 significant digits in the user's locale, dates in its short format,
    // bytes as Latin-1; a null gives the empty text through toString().
    switch (v.typeId()) {
    case QMetaType::Double:
        return QLocale().toString(v.toDouble(), 'g', 15);
    case QMetaType::QDate:
        return QLocale().toString(v.toDate(), QLocale::ShortFormat);
    case QMetaType::QByteArray:
        return QString::fromLatin1(v.toByteArray());
    default:
        return v.toString();
    }
}

QByteArray DataSet::asBytes(const QString& name) const {
    const QVariant& v = cell(name);
    // Text is encoded as Latin-1, mirroring asString() for byte arrays.
    if (v.typeId() == QMetaType::QString)
        return v.toString().toLatin1();
    return v.toByteArray();
}

void DataSet::edit() {
    requireOpen();
    // A second edit() during an edit or insert keeps the current pending change.
    if (m_state == DataSetState::Edit || m_state == DataSetState::Insert)
        return;
    // An empty data set has no row to edit, so it gets a new row in insert state.
    if (m_rows.isEmpty()) {
        append();
        return;
    }
    if (eof())
        throw DatabaseError(u"No current record"_s);
    // The copy is what cancel() puts back.
    m_savedRow = m_rows.at(m_recNo);
    m_state = DataSetState::Edit;
    m_modified = false;
    notify([this](DataSetObserver& o) { o.dataSetRowChanged(*this, m_recNo); });
}

void DataSet::append() {
    requireOpen();
    // A pending change elsewhere is posted or cancelled before the new row exists.
    checkBrowseMode();
    const qsizetype index = m_rows.size();
    // The about-to and done notices enclose the change, as Qt item models require.
    notify([&](DataSetObserver& o) { o.dataSetRowAboutToBeInserted(*this, index); });
    m_rows.append(Row(m_fields.size()));
    m_recNo = index;
    m_state = DataSetState::Insert;
    m_modified = false;
    m_savedRow.clear();
    // Calculated before the inserted notice, so a view sees the computed values.
    calculate(index);
    notify([&](DataSetObserver& o) { o.dataSetRowInserted(*this, index); });
    notify([&](DataSetObserver& o) { o.dataSetCurrentRowChanged(*this, index); });
}

void DataSet::setValue(const QString& name, const QVariant& value) {
    const qsizetype index = requireField(name);
    const Field& field = m_fields.at(index);
    // Inside OnCalcFields the write neither marks the row modified, nor recalculates, nor
    // notifies.
    if (m_state == DataSetState::CalcFields) {
        if (!field.calculated)
            throw fieldError(field, u"cannot be modified"_s);
        m_rows[m_calcRow][index] = converted(field, value);
        return;
    }
    requireOpen();
    if (m_state != DataSetState::Edit && m_state != DataSetState::Insert)
        throw DatabaseError(u"Dataset not in edit or insert mode"_s);
    if (field.readOnly || field.calculated)
        throw fieldError(field, u"cannot be modified"_s);
    // converted() may throw before the cell changes, leaving the cell and m_modified as they were.
    m_rows[m_recNo][index] = converted(field, value);
    m_modified = true;
    // Calculated fields follow every change of a value.
    calculate(m_recNo);
    notify([this](DataSetObserver& o) { o.dataSetRowChanged(*this, m_recNo); });
}

void DataSet::post() {
    requireOpen();
    if (m_state != DataSetState::Edit && m_state != DataSetState::Insert)
        return;
    const Row& current = m_rows.at(m_recNo);
    // A null required field throws and leaves the row in edit or insert state for the user to
    // complete.
    for (qsizetype i = 0; i < m_fields.size(); ++i) {
        const Field& field = m_fields.at(i);
        if (field.required && !field.calculated && current.at(i).isNull())
            throw fieldError(field, u"must have a value"_s);
    }
    m_state = DataSetState::Browse;
    m_modified = false;
    m_savedRow.clear();
    // Calculated after the state is Browse, so the hook sees the kept row.
    calculate(m_recNo);
    notify([this](DataSetObserver& o) { o.dataSetRowChanged(*this, m_recNo); });
}

void DataSet::cancel() {
    if (m_state == DataSetState::Edit) {
        // The saved copy goes back and m_savedRow is emptied in one step.
        m_rows[m_recNo] = std::exchange(m_savedRow, {});
        m_state = DataSetState::Browse;
        m_modified = false;
        notify([this](DataSetObserver& o) { o.dataSetRowChanged(*this, m_recNo); });
    } else if (m_state == DataSetState::Insert) {
        const qsizetype index = m_recNo;
        notify([&](DataSetObserver& o) { o.dataSetRowAboutToBeRemoved(*this, index); });
        m_rows.removeAt(index);
        m_state = DataSetState::Browse;
        m_modified = false;
        // The appended row was the last one: back to the row before it.
        m_recNo = std::max<qsizetype>(0, m_rows.size() - 1);
        notify([&](DataSetObserver& o) { o.dataSetRowRemoved(*this, index); });
        notify([this](DataSetObserver& o) { o.dataSetCurrentRowChanged(*this, m_recNo); });
    }
}

void DataSet::checkBrowseMode() {
    if (m_state != DataSetState::Edit && m_state != DataSetState::Insert)
        return;
    // An unchanged row in insert state is cancelled, so an empty appended row disappears; post()
    // may throw and leave the change pending.
    if (m_modified)
        post();
    else
        cancel();
}

void DataSet::appendRow(Row values) {
    requireOpen();
    checkBrowseMode();
    // Missing values become null cells and surplus ones are cut.
    values.resize(m_fields.size());
    const qsizetype index = m_rows.size();
    notify([&](DataSetObserver& o) { o.dataSetRowAboutToBeInserted(*this, index); });
    m_rows.append(std::move(values));
    calculate(index);
    notify([&](DataSetObserver& o) { o.dataSetRowInserted(*this, index); });
    // Before the first row the position 0 was eof; now it points at a row, so observers hear of a
    // current row.
    if (m_rows.size() == 1)
        notify([this](DataSetObserver& o) { o.dataSetCurrentRowChanged(*this, m_recNo); });
}

void DataSet::appendRowsFrom(const DataSet& source) {
    requireOpen();
    checkBrowseMode();
    // Where each field of ours comes from in the source, -1 for none.
    QList<qsizetype> from;
    from.reserve(m_fields.size());
    for (const Field& field : std::as_const(m_fields))
        from.append(field.calculated ? -1 : source.fieldIndex(field.name));

    // A bulk append is announced as one reset instead of a notice per row, and done ends it even
    // when a calculation throws.
    notify([this](DataSetObserver& o) { o.dataSetAboutToReset(*this); });
    struct Done {
        DataSet& self;
        ~Done() { self.endReset(); }
    } done{*this};
    const qsizetype firstNew = m_rows.size();
    for (qsizetype r = 0; r < source.recordCount(); ++r) {
        const Row& sourceRow = source.row(r);
        Row row(m_fields.size());
        for (qsizetype i = 0; i < from.size(); ++i) {
            // A source row shorter than its field list leaves the missing cells null.
            if (from.at(i) >= 0 && from.at(i) < sourceRow.size())
                row[i] = sourceRow.at(from.at(i));
        }
        m_rows.append(std::move(row));
    }
    // The calculations run after all rows are in, so a failing hook leaves the copied rows in
    // place.
    for (qsizetype i = firstNew; i < m_rows.size(); ++i)
        calculate(i);
}

void DataSet::calculate(qsizetype index) {
    // Without a hook or a calculated field, rows keep the values they were stored with.
    if (!OnCalcFields)
        return;
    bool anyCalculated = false;
    for (const Field& field : std::as_const(m_fields))
        anyCalculated = anyCalculated || field.calculated;
    if (!anyCalculated)
        return;
    // Each computation starts from empty calculated fields.
    Row& row = m_rows[index];
    // The hook starts from null calculated cells and never sees the values of an earlier
    // calculation.
    for (qsizetype i = 0; i < m_fields.size(); ++i) {
        if (m_fields.at(i).calculated)
            row[i] = QVariant();
    }
    // The state before the calculation is saved, and the destructor of restore brings it back even
    // if the hook throws.
    m_stateBeforeCalc = m_state;
    m_calcRow = index;
    m_state = DataSetState::CalcFields;
    struct Restore {
        DataSet& self;
        ~Restore() { self.m_state = self.m_stateBeforeCalc; }
    } restore{*this};
    OnCalcFields(*this);
}
