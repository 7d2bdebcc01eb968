# Makes a throw-away certificate authority and a server certificate for
# 127.0.0.1 and localhost, for the tests and the demo. Run with cmake -P:
#   -DOPENSSL=<openssl program> -DOUT_DIR=<folder>
# Writes ca.pem, ca.key, server.pem and server.key into OUT_DIR.

if(NOT OPENSSL OR NOT OUT_DIR)
  message(FATAL_ERROR "MakeTestCa.cmake needs OPENSSL and OUT_DIR")
endif()

set(work "${OUT_DIR}/work")
file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${work}")

# An own configuration, so that the system's openssl.cnf adds nothing.
file(WRITE "${work}/openssl.cnf" "[req]
distinguished_name = dn
prompt = no
x509_extensions = ca
[dn]
CN = qbt-companion test CA
[ca]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
[server]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = IP:127.0.0.1,DNS:localhost
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
")

function(run)
  execute_process(COMMAND "${OPENSSL}" ${ARGN} WORKING_DIRECTORY "${work}"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "openssl ${ARGN} failed (${rc}):\n${out}${err}")
  endif()
endfunction()

set(ec -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)
run(req -config openssl.cnf -x509 ${ec} -days 3650 -keyout ca.key -out ca.pem)
run(req -config openssl.cnf -new ${ec} -subj /CN=localhost -keyout server.key -out server.csr)
run(x509 -req -in server.csr -CA ca.pem -CAkey ca.key -set_serial 2 -days 3650
    -extfile openssl.cnf -extensions server -out server.pem)

foreach(name ca.pem ca.key server.pem server.key)
  file(RENAME "${work}/${name}" "${OUT_DIR}/${name}")
endforeach()
file(REMOVE_RECURSE "${work}")
