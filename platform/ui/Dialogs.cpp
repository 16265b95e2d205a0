#include "Dialogs.h"

#include <dirent.h>
#include <sys/stat.h>

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>

#include "Forms.h"
#include "Layout.h"

TOpenDialogFunction OpenDialogFunction = nullptr;

namespace {

// The chosen path as the bytes the file system holds. The dialog lists names
// decoded with Qt's file-name codec, which cannot give back bytes that are
// not UTF-8: a part of the path that does not encode back to an entry is
// looked up among its folder's entries, and taken when exactly one of them
// shows as it does (else the encoded form stands, and names nothing).
String FileSystemPath(const QString& path) {
  const QStringList parts = path.split(QLatin1Char('/'));
  String out;
  for (qsizetype i = 0; i < parts.size(); ++i) {
    const String folder = i == 0 ? String() : out;
    if (i > 0) out += '/';
    String part = QFile::encodeName(parts[i]).toStdString();
    struct stat st {};
    if (!part.empty() && ::lstat((out + part).c_str(), &st) != 0) {
      if (DIR* d = ::opendir(folder.empty() ? (i == 0 ? "." : "/") : folder.c_str())) {
        int found = 0;
        String match;
        while (const struct dirent* e = ::readdir(d))
          if (QFile::decodeName(e->d_name) == parts[i] && ++found == 1) match = e->d_name;
        ::closedir(d);
        if (found == 1) part = match;
      }
    }
    out += part;
  }
  return out;
}

// Qt's dialog looks a chosen name up as text, and a file whose name is not
// UTF-8 is "not found" that way; one that exists by its bytes is taken.
class TFileDialog : public QFileDialog {
 public:
  using QFileDialog::QFileDialog;
  void accept() override {
    const QStringList chosen = selectedFiles();
    struct stat st {};
    if (chosen.size() == 1 && !QFileInfo::exists(chosen[0]) &&
        ::stat(FileSystemPath(QFileInfo(chosen[0]).absoluteFilePath()).c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      // Past QFileDialog's own check, which is the one that fails here.
      QDialog::accept();  // NOLINT(bugprone-parent-virtual-call)
      return;
    }
    QFileDialog::accept();
  }
};

}  // namespace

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
  TFileDialog dlg(DialogParent(), QString::fromStdString(Title), QString::fromStdString(InitialDir));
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
  FileName = FileSystemPath(QFileInfo(dlg.selectedFiles().first()).absoluteFilePath());
  return true;
}

void RegisterStandardDialogs() {
  RegisterControlClass("TOpenDialog", [](TComponent* owner, QWidget*, const TLayoutControl& d) {
    auto* dlg = new TOpenDialog(owner);
    dlg->Filter = d.Text;
    return TLayoutItem{nullptr, dlg, nullptr};
  });
}
