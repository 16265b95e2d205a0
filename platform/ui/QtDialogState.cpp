#include "QtDialogState.h"

#include <QSettings>
#include <QStandardPaths>
#include <QStringList>

TQtDialogState::TQtDialogState() {
  QSettings shared(QSettings::UserScope, QStringLiteral("QtProject"));
  shared.beginGroup(QStringLiteral("FileDialog"));
  const QStringList urls = shared.value(QStringLiteral("shortcuts")).toStringList();
  for (const QString& text : urls) {
    const QUrl url(text);
    if (url.isLocalFile() && !url.toLocalFile().isEmpty() && FShortcuts.size() < 16) FShortcuts << url;
  }
}

// QSettings::setPath, not the environment: Qt reads the paths under its own
// lock, where a change of XDG_CONFIG_HOME would race every thread that reads
// the environment.
void TQtDialogState::Hide() {
  if (!FEmpty) FEmpty = std::make_unique<QTemporaryDir>();
  if (!FEmpty->isValid()) return;
  for (auto format : {QSettings::NativeFormat, QSettings::IniFormat})
    QSettings::setPath(format, QSettings::UserScope, FEmpty->path());
}

void TQtDialogState::Restore() {
  const QString real = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  for (auto format : {QSettings::NativeFormat, QSettings::IniFormat})
    QSettings::setPath(format, QSettings::UserScope, real);
}
