#include "platform/MessageBoxes.h"

#include <QMessageBox>

namespace platform {

namespace {

void ShowBox(QWidget* parent, QMessageBox::Icon icon, QString text)
{
    // CR LF and a lone CR each break the line, as LF does.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
        .replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QMessageBox box(icon, ApplicationTitle, text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

} // namespace

void QtMessageBoxes::ShowMessage(QWidget* parent, const QString& text)
{
    ShowBox(parent, QMessageBox::NoIcon, text);
}

void QtMessageBoxes::ShowError(QWidget* parent, const QString& text)
{
    ShowBox(parent, QMessageBox::Critical, text);
}

} // namespace platform
