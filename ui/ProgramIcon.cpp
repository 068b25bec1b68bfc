// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/ProgramIcon.h"

#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPixmap>

#include <map>

// The program's resources live in this static library; they are registered before first use.
static void InitResources()
{
    Q_INIT_RESOURCE(resources);
}

namespace ui {

namespace {

// The icon itself: each size is drawn for itself (16, 24, 32) or is one of those scaled by a
// whole factor. Each drawing is read once.
QIcon DrawnIcon()
{
    InitResources();
    const struct
    {
        const char* image;
        int factor;
    } sizes[] = {{"kolkomet-16", 1}, {"kolkomet-24", 1}, {"kolkomet", 1}, {"kolkomet-24", 2},
                 {"kolkomet", 2},    {"kolkomet", 4},    {"kolkomet", 8}};
    std::map<const char*, QPixmap> drawn;
    QIcon icon;
    for (const auto& [image, factor] : sizes) {
        QPixmap& pixmap = drawn[image];
        if (pixmap.isNull()) {
            pixmap = QPixmap(QStringLiteral(":/kolkomet/%1.xpm").arg(QLatin1String(image)));
        }
        icon.addPixmap(factor == 1 ? pixmap
                                   : pixmap.scaled(pixmap.size() * factor, Qt::IgnoreAspectRatio,
                                                   Qt::FastTransformation));
    }
    return icon;
}

// Hands every question to the drawn icon, drawn the first time one is asked: where the
// platform shows no window icon, it is never drawn.
class ProgramIconEngine : public QIconEngine
{
public:
    ProgramIconEngine() = default;

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        Drawn().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return pixmap(size, mode, state).size();
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return Drawn().pixmap(size, 1.0, mode, state);
    }
    void addPixmap(const QPixmap& pixmap, QIcon::Mode mode, QIcon::State state) override
    {
        Drawn().addPixmap(pixmap, mode, state);
    }
    void addFile(const QString& fileName, const QSize& size, QIcon::Mode mode,
                 QIcon::State state) override
    {
        Drawn().addFile(fileName, size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return Drawn().availableSizes(mode, state);
    }
    bool isNull() override { return false; }
    QString key() const override { return QStringLiteral("ProgramIconEngine"); }
    QIconEngine* clone() const override { return new ProgramIconEngine(*this); }

private:
    ProgramIconEngine(const ProgramIconEngine& other) = default;

    QIcon& Drawn()
    {
        if (m_drawn.isNull()) {
            m_drawn = DrawnIcon();
        }
        return m_drawn;
    }

    QIcon m_drawn;
};

} // namespace

QIcon ProgramIcon()
{
    return QIcon(new ProgramIconEngine);
}

} // namespace ui
