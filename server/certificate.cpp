/*
 * Provides the key and self-signed certificate that a local TLS server needs, as two PEM files.
 * When both files exist they are only read and compared, and a fault is reported with the files
 * left as they are. Otherwise a P-256 key and a certificate are built in memory, signed and then
 * written, replacing whichever of the two is there. Failures reach the caller as false plus a
 * message, and owning pointers release the OpenSSL objects on early returns.
 */
#include "certificate.h"

#include <QDateTime>
#include <QFile>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace {

template <typename T, void (*Free)(T *)> using Owned = std::unique_ptr<T, decltype(Free)>;

// The certificate is passed as both issuer and subject because it signs itself. X509_add_ext()
// stores a copy, so the extension made here is freed whatever the result.
bool addExtension(X509 *cert, int nid, const char *value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext)
        return false;
    const bool ok = X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return ok;
}

bool writeFile(const QString &path, BIO *bio, QFile::Permissions permissions)
{
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // Set before the first byte is written, so the private key does not land in a file with the
    // default permissions.
    file.setPermissions(permissions);
    return file.write(data, size) == size;
}

// Whether the certificate and key at these paths can be read and belong together; clients
// may trust this very certificate, so a fault in it is reported, never mended by a new one.
bool checkPair(const QString &certPath, const QString &keyPath, QString *error)
{
    const auto open = [&](const QString &path) -> Owned<BIO, BIO_free_all> {
        // Cleared so that an older error cannot end up in the message; EIO stands in when opening
        // fails without setting errno.
        errno = 0;
        Owned<BIO, BIO_free_all> bio(BIO_new_file(QFile::encodeName(path).constData(), "r"),
                                     BIO_free_all);
        if (!bio)
            *error = QStringLiteral("cannot read %1: %2")
                         .arg(path, QString::fromLocal8Bit(std::strerror(errno ? errno : EIO)));
        return bio;
    };
    const auto certBio = open(certPath);
    if (!certBio)
        return false;
    const auto keyBio = open(keyPath);
    if (!keyBio)
        return false;
    const Owned<X509, X509_free> cert(PEM_read_bio_X509(certBio.get(), nullptr, nullptr, nullptr),
                                      X509_free);
    if (!cert) {
        *error = QStringLiteral("%1 holds no certificate").arg(certPath);
        return false;
    }
    const Owned<EVP_PKEY, EVP_PKEY_free> key(
        PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
    if (!key) {
        *error = QStringLiteral("%1 holds no private key").arg(keyPath);
        return false;
    }
    if (X509_check_private_key(cert.get(), key.get()) != 1) {
        *error = QStringLiteral("the key %1 does not belong to the certificate %2")
                     .arg(keyPath, certPath);
        return false;
    }
    return true;
}

} // namespace

bool ensureCertificate(const QString &certPath, const QString &keyPath, QString *error)
{
    if (QFile::exists(certPath) && QFile::exists(keyPath)) {
        const bool ok = checkPair(certPath, keyPath, error);
        if (!ok)
            *error += QStringLiteral(" (remove both files to have a new pair made)");
        // A failed PEM read leaves entries in OpenSSL's per-thread error queue, where a later TLS
        // call could take them for its own.
        ERR_clear_error();
        return ok;
    }

    Owned<EVP_PKEY, EVP_PKEY_free> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    Owned<X509, X509_free> cert(X509_new(), X509_free);
    if (!key || !cert) {
        *error = QStringLiteral("cannot create a key");
        return false;
    }
    // X.509 counts versions from 0, so 2 means v3, the version that allows extensions.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), long(QDateTime::currentSecsSinceEpoch()));
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    // 60 * 60 * 24 * 825 is 71,280,000 seconds, which fits even a 32-bit long. The start lies an
    // hour back, so a client whose clock runs a little slow still accepts the certificate.
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 60L * 60 * 24 * 825);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME *name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char *>("localhost"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char *>("Tallowmere local service"),
                               -1, -1, 0);
    X509_set_issuer_name(cert.get(), name);
    // Signing comes last because the signature covers the names, dates, key and extensions;
    // anything changed after it would make the certificate invalid.
    if (!addExtension(cert.get(), NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1,IP:::1")
        || !addExtension(cert.get(), NID_basic_constraints, "critical,CA:FALSE")
        || !addExtension(cert.get(), NID_ext_key_usage, "serverAuth")
        || X509_sign(cert.get(), key.get(), EVP_sha256()) == 0) {
        *error = QStringLiteral("cannot sign the certificate");
        return false;
    }

    Owned<BIO, BIO_free_all> certBio(BIO_new(BIO_s_mem()), BIO_free_all);
    Owned<BIO, BIO_free_all> keyBio(BIO_new(BIO_s_mem()), BIO_free_all);
    PEM_write_bio_X509(certBio.get(), cert.get());
    PEM_write_bio_PrivateKey(keyBio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    if (!writeFile(keyPath, keyBio.get(), QFile::ReadOwner | QFile::WriteOwner)
        || !writeFile(certPath, certBio.get(),
                      QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther)) {
        *error = QStringLiteral("cannot write %1").arg(certPath);
        return false;
    }
    return true;
}
