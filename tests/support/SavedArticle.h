#pragma once

#include "data/DataSet.h"

#include <QDebug>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <exception>
#include <functional>
#include <utility>

// An article of the catalogue as it is when this is made, put back as it was (without its notes
// and pictures, which no test that uses this reads) when this goes: a test changes or deletes it
// on the server, as another session would, and leaves the catalogue as it found it whatever it
// comes to. `run` runs a statement on the central database and commits it.
class SavedArticle {
public:
    using Run = std::function<DataSet(const QString&)>;

    SavedArticle(Run run, qint64 id) : m_run(std::move(run)), m_id(id) {
        const DataSet saved =
            m_run(QStringLiteral("SELECT ") + columns() + QStringLiteral(" FROM ArtGen WHERE ID=") +
                  QString::number(m_id));
        QStringList values;
        for (const QVariant& value : saved.row(0))
            values << literal(value);
        m_insert = QStringLiteral("INSERT INTO ArtGen(") + columns() + QStringLiteral(") VALUES(") +
                   values.join(QStringLiteral(", ")) + QStringLiteral(")");
    }
    ~SavedArticle() {
        try {
            m_run(QStringLiteral("DELETE FROM ArtGen WHERE ID=") + QString::number(m_id));
            m_run(m_insert);
        } catch (const std::exception& e) {
            qWarning() << "the article" << m_id << "could not be put back:" << e.what();
        }
    }
    SavedArticle(const SavedArticle&) = delete;
    SavedArticle& operator=(const SavedArticle&) = delete;

private:
    static QString columns() {
        return QStringLiteral(
            "ID, IdArtDep, IdDeposito, CodArtDep, Descrizione, Marca, CodiceISP, CodProd, "
            "AliquotaIVA, PezziPerConfezione, UMis, QDisponibile, QDisponibile48H, QMinAcq, "
            "PrezzoListino");
    }
    static QString literal(const QVariant& value) {
        if (value.isNull())
            return QStringLiteral("NULL");
        switch (value.typeId()) {
        case QMetaType::QString:
            return QStringLiteral("'") +
                   value.toString().replace(QStringLiteral("'"), QStringLiteral("''")) +
                   QStringLiteral("'");
        case QMetaType::Double:
            return QString::number(value.toDouble(), 'g', 17);
        default:
            return value.toString();
        }
    }

    Run m_run;
    qint64 m_id;
    QString m_insert;
};
