#include "Dialogs.h"

#include <QFileDialog>
#include <QFileInfo>

#include "Forms.h"
#include "Layout.h"

TOpenDialogFunction OpenDialogFunction = nullptr;

QStringList TOpenDialog::QtFilters(const String& filter) {
  QStringList parts = QString::fromStdString(filter).split(QLatin1Char('|'));
  QStringList out;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString masks = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts).join(QLatin1Char(' '));
    out << parts[i] + QStringLiteral(" (") + masks + QLatin1Char(')');
  }
  return out;
}

bool TOpenDialog::Execute() {
  Application->CountDialog();
  if (OpenDialogFunction) return OpenDialogFunction(*this);
  QFileDialog dlg(DialogParent(), QString::fromStdString(Title), QString::fromStdString(InitialDir));
  dlg.setOption(QFileDialog::DontUseNativeDialog);
  dlg.setFileMode(QFileDialog::ExistingFile);
  dlg.setAcceptMode(QFileDialog::AcceptOpen);
  QStringList filters = QtFilters(Filter);
  if (!filters.isEmpty()) {
    dlg.setNameFilters(filters);
    int i = FilterIndex - 1;
    if (i >= 0 && i < filters.size()) dlg.selectNameFilter(filters[i]);
  }
  if (!FileName.empty()) dlg.selectFile(QString::fromStdString(FileName));
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return false;
  FileName = QFileInfo(dlg.selectedFiles().first()).absoluteFilePath().toStdString();
  return true;
}

void RegisterStandardDialogs() {
  RegisterControlClass("TOpenDialog", [](TComponent* owner, QWidget*, const TLayoutControl& d) {
    auto* dlg = new TOpenDialog(owner);
    dlg->Filter = d.Text;
    return TLayoutItem{nullptr, dlg, nullptr};
  });
}
