#pragma once

#include <QString>

// Makes a self-signed certificate for localhost and 127.0.0.1 (certificate and key as PEM
// files) unless both files exist already; if they do, checks that they can be read and belong
// together. Returns false with a message on failure.
bool ensureCertificate(const QString &certPath, const QString &keyPath, QString *error);
