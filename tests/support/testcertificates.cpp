/*
 * Builds a P-256 key and a self-signed certificate with OpenSSL and stores both as PEM files. The
 * fields are filled in before signing, because the signature covers them; both objects are then
 * rendered in memory and written out. Smart pointers own the OpenSSL objects, so the early returns
 * free them.
 */
#include "testcertificates.h"

#include <QFile>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <functional>
#include <memory>

namespace {

QByteArray pem(const std::function<int(BIO *)> &write)
{
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    if (!write(bio.get()))
        return QByteArray();
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    // Copies the bytes, since the buffer belongs to the BIO and goes with it.
    return QByteArray(data, int(size));
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // Empty bytes are how pem() reports failure; they are refused before the file is opened, so an
    // existing one is not truncated.
    return !bytes.isEmpty() && file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

bool writeSelfSignedCertificate(const QString &base,
                                const QList<QPair<QByteArray, QString>> &subject)
{
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    std::unique_ptr<X509, decltype(&X509_free)> certificate(X509_new(), X509_free);
    if (!key || !certificate)
        return false;
    X509 *x = certificate.get();
    // The field counts from zero: 2 means X.509 version 3, which extensions require.
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
    // Offsets are seconds from now: valid since an hour ago, which tolerates a slightly slow
    // clock, and for 365 days (31536000 s) ahead.
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), 3600L * 24 * 365);
    X509_set_pubkey(x, key.get());
    // Points into the certificate, so entries added here change it directly and the name must not
    // be freed.
    X509_NAME *name = X509_get_subject_name(x);
    for (const auto &entry : subject) {
        const QByteArray value = entry.second.toUtf8();
        // A plain string type, not one of the MBSTRING_ forms: those apply the standard's
        // length limits.
        if (!X509_NAME_add_entry_by_txt(name, entry.first.constData(), V_ASN1_UTF8STRING,
                                        reinterpret_cast<const unsigned char *>(value.constData()),
                                        value.size(), -1, 0))
            return false;
    }
    // Copied only now that the subject is complete; a self-signed certificate needs the two equal.
    X509_set_issuer_name(x, name);
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, x, x, nullptr, nullptr, 0);
    std::unique_ptr<X509_EXTENSION, decltype(&X509_EXTENSION_free)> names(
        X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name,
                            "DNS:localhost,IP:127.0.0.1"),
        X509_EXTENSION_free);
    if (!names || !X509_add_ext(x, names.get(), -1) || !X509_sign(x, key.get(), EVP_sha256()))
        return false;
    const QByteArray certificatePem = pem([x](BIO *bio) { return PEM_write_bio_X509(bio, x); });
    const QByteArray keyPem = pem([&key](BIO *bio) {
        // No cipher and no password: the key file can be read without a passphrase.
        return PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    });
    return writeFile(base + QLatin1String(".pem"), certificatePem)
        && writeFile(base + QLatin1String(".key"), keyPem);
}
