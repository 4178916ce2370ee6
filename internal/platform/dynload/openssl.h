// The functions of libcurl's TLS library (OpenSSL 3) that the transport
// calls to hand libcurl a trust store of its own. The library is never opened
// here: it is the one libcurl.so.4 brought in, found once libcurl is loaded,
// so that the store and the contexts libcurl makes come from the same copy.
// A call goes through the table's pointers, never through symbols of the
// library's own names, which the executable would then define for everyone.
#pragma once

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include "internal/platform/core/errors.h"
#include "internal/platform/dynload/library.h"

namespace ondrik::dynload {

#define ONDRIK_OPENSSL_FUNCTIONS(X)                                                                          \
  X(BIO_new_mem_buf) X(BIO_free) X(PEM_read_bio_X509_AUX) X(X509_free) X(X509_NAME_hash_ex)                \
  X(ERR_peek_last_error) X(ERR_set_mark) X(ERR_pop_to_mark) X(X509_STORE_new) X(X509_STORE_free) X(X509_STORE_add_cert)    \
  X(X509_STORE_add_lookup) X(X509_STORE_set_flags) X(X509_STORE_get0_param) X(X509_STORE_get0_objects)     \
  X(X509_STORE_lock) X(X509_STORE_unlock) X(X509_VERIFY_PARAM_get_flags) X(X509_LOOKUP_meth_new)           \
  X(X509_LOOKUP_meth_free) X(X509_LOOKUP_meth_set_get_by_subject) X(X509_LOOKUP_set_method_data)           \
  X(X509_LOOKUP_get_method_data) X(X509_LOOKUP_get_store) X(X509_OBJECT_retrieve_by_subject)               \
  X(X509_OBJECT_get0_X509) X(X509_OBJECT_set1_X509) X(SSL_CTX_get_cert_store) X(SSL_CTX_set1_cert_store)

struct OpenSsl {
  Library lib{"libssl.so.3", "libcurl.so.4"};
#define ONDRIK_SLOT(name) decltype(&::name) name = nullptr;
  ONDRIK_OPENSSL_FUNCTIONS(ONDRIK_SLOT)
#undef ONDRIK_SLOT
  OpenSsl();
};

// The table once libcurl is loaded and has loaded libssl.so.3 (libcrypto's
// functions are found through it); the load failure otherwise.
Result<const OpenSsl*> openssl();

}  // namespace ondrik::dynload
