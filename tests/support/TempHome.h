// A home and a configuration folder of the test's own, for tests of what
// the program finds or keeps there (the dialog's places, its memory, the
// Wine prefixes): HOME and XDG_CONFIG_HOME point into temporary folders,
// WINEPREFIX is unset.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>

#include "System.h"

class TTempHomeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home.isValid());
    ASSERT_TRUE(config.isValid());
    setenv("HOME", home.path().toLocal8Bit().constData(), 1);
    setenv("XDG_CONFIG_HOME", config.path().toLocal8Bit().constData(), 1);
    unsetenv("WINEPREFIX");
  }
  String Home() const { return home.path().toStdString(); }
  void MakeDir(const String& rel) { ASSERT_TRUE(QDir().mkpath(QString::fromStdString(Home() + "/" + rel))); }
  void MakeFile(const String& rel, const QByteArray& data = {}) {
    QFile f(QString::fromStdString(Home() + "/" + rel));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
  }

  QTemporaryDir home, config;
};
