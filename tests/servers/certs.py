"""The test TLS servers' certificates, made fresh at each fixture start: a certificate authority
the clients are told to trust, a server certificate naming the TLS servers' addresses, and one
certificate per way a check must fail (a wrong name, an unknown issuer, an expired one)."""

import datetime
import ipaddress
import os

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.x509.oid import NameOID

DAY = datetime.timedelta(days=1)


def _name(text):
    return x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, text)])


def _authority(text, now):
    key = ec.generate_private_key(ec.SECP256R1())
    cert = (x509.CertificateBuilder().subject_name(_name(text)).issuer_name(_name(text))
            .public_key(key.public_key()).serial_number(x509.random_serial_number())
            .not_valid_before(now - DAY).not_valid_after(now + 30 * DAY)
            .add_extension(x509.BasicConstraints(ca=True, path_length=0), critical=True)
            .add_extension(x509.KeyUsage(False, False, False, False, False, True, True, False, False),
                           critical=True)
            .sign(key, hashes.SHA256()))
    return key, cert


def _server(ca_key, ca_cert, addresses, start, end):
    key = ec.generate_private_key(ec.SECP256R1())
    names = [x509.IPAddress(ipaddress.ip_address(a)) for a in addresses]
    cert = (x509.CertificateBuilder().subject_name(_name("kelvor test server"))
            .issuer_name(ca_cert.subject).public_key(key.public_key())
            .serial_number(x509.random_serial_number())
            .not_valid_before(start).not_valid_after(end)
            .add_extension(x509.SubjectAlternativeName(names), critical=False)
            .add_extension(x509.BasicConstraints(ca=False, path_length=None), critical=True)
            .sign(ca_key, hashes.SHA256()))
    return key, cert


def _write(path, key, cert):
    """key and certificate in one PEM file (pure-ftpd's form; vsftpd and pyftpdlib read it too)."""
    with open(path + ".tmp", "wb") as f:
        f.write(key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                  serialization.NoEncryption()))
        f.write(cert.public_bytes(serialization.Encoding.PEM))
    os.chmod(path + ".tmp", 0o644)  # a throwaway test key the unprivileged servers read
    os.rename(path + ".tmp", path)


def make(folder, good, wrong_name_at, unknown_ca_at, expired_at):
    """Writes ca.pem and good.pem, wrongname.pem, unknownca.pem, expired.pem into `folder`.
    good: the addresses the good certificate names; *_at: the address each bad one is served on
    (the wrong name names another)."""
    os.makedirs(folder, exist_ok=True)
    os.chmod(folder, 0o755)
    now = datetime.datetime.now(datetime.timezone.utc)
    ca_key, ca_cert = _authority("kelvor test CA", now)
    other_key, other_cert = _authority("kelvor unknown CA", now)
    with open(os.path.join(folder, "ca.pem"), "wb") as f:
        f.write(ca_cert.public_bytes(serialization.Encoding.PEM))
    os.chmod(os.path.join(folder, "ca.pem"), 0o644)
    wrong = str(ipaddress.ip_address(wrong_name_at) + 100)
    for name, issuer, addresses, start, end in (
            ("good", (ca_key, ca_cert), good, now - DAY, now + 30 * DAY),
            ("wrongname", (ca_key, ca_cert), [wrong], now - DAY, now + 30 * DAY),
            ("unknownca", (other_key, other_cert), [unknown_ca_at], now - DAY, now + 30 * DAY),
            ("expired", (ca_key, ca_cert), [expired_at], now - 30 * DAY, now - DAY)):
        key, cert = _server(issuer[0], issuer[1], addresses, start, end)
        _write(os.path.join(folder, name + ".pem"), key, cert)
    return os.path.join(folder, "ca.pem")
