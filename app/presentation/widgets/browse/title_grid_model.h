#pragma once

#include "data/database/records/row_records.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <optional>

// One poster of a movie or series grid: only what a tile shows.
struct GridTitle {
    QString id;
    QString name;
    QString coverUrl;
    std::optional<double> rating;
    QString releaseDate;
    std::optional<QDateTime> addedAt;
    bool isFavorite = false;

    static GridTitle of(const Vod &row);
    static GridTitle of(const SeriesTableData &row);
    friend bool operator==(const GridTitle &, const GridTitle &) = default;
};

// The posters of the shown category of a movie or series browser, page after page in query
// order. A new list replaces the whole; later pages are appended as inserted rows and a
// favourite change updates its one row, so views keep their items and place.
class TitleGridModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by a catalogue browser")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        TitleIdRole = Qt::UserRole + 1,
        NameRole,
        CoverUrlRole,
        RatingRole, // a number, or undefined for none
        ReleaseDateRole,
        AddedAtRole, // a date, or undefined for none
        IsFavoriteRole,
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_titles.size()); }
    const GridTitle *at(int index) const;
    int indexOfId(const QString &id) const;

    void replaceAll(QList<GridTitle> titles);
    void append(const QList<GridTitle> &titles);
    // The favourite flag of one title; false when the id is not shown.
    bool setFavorite(const QString &id, bool favorite);
    // Every title's mark: on for the ids in `favourites`, off for the others.
    void setFavorites(const QSet<QString> &favourites);
    void clear() { replaceAll({}); }

signals:
    void countChanged();

private:
    QList<GridTitle> m_titles;
};
