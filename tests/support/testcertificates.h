#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

// A self-signed certificate for 127.0.0.1 and localhost whose subject (and so issuer) holds
// the given entries in that order, by OpenSSL short name ("CN", "O"), as UTF-8 strings of any
// length: what a hostile server may present, beyond what the certificate tools let one write.
// Writes <base>.pem and <base>.key; base then serves as HttpsServer::Options::certificate.
bool writeSelfSignedCertificate(const QString &base,
                                const QList<QPair<QByteArray, QString>> &subject);
