#!/usr/bin/python3
"""A real SMTP server on loopback for the mail tests, built on aiosmtpd.

usage: smtp_server.py --spool DIR --port-file FILE [--cert FILE --key FILE
                      [--implicit-tls]] [--login USER:PASSWORD] [--refuse-recipients]

Listens on 127.0.0.1 on a port the kernel chooses, writes that port into the
port file once it accepts connections, and serves until it is ended. With a
certificate it offers STARTTLS and requires it (or, with --implicit-tls,
speaks TLS from the first byte); with --login it accepts AUTH PLAIN and
LOGIN with that user and password only, over TLS only, and refuses mail
without it. Each mail it accepts becomes the directory DIR/N (N = 1, 2, ...;
complete when it appears), parsed with Python's email package so that a test
reads plain files:
  raw.eml          the message as received
  headers          its header lines as received
  from, to         the envelope's sender and recipients (one per line)
  tls, login       "1" over TLS, else "0"; the user logged in, if any
  subject          the decoded subject
  text, html       the decoded text/plain and text/html parts, lines ending in LF
  attachments/     each attachment, decoded, under its file name
With --refuse-recipients, DIR/refused gets a line for each refused recipient.
"""
import argparse
import asyncio
import email
import email.policy
import os
import socket
import ssl

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


class Spool:
    def __init__(self, directory, refuse_recipients):
        self.directory = directory
        self.refuse_recipients = refuse_recipients
        self.count = 0

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if self.refuse_recipients:
            with open(os.path.join(self.directory, "refused"), "a") as out:
                out.write(address + "\n")
            return "550 5.1.1 <%s>: recipient unknown here" % address
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        directory = os.path.join(self.directory, str(self.count))
        parts = directory + ".tmp"
        os.makedirs(os.path.join(parts, "attachments"))
        raw = envelope.original_content
        login = session.auth_data.login.decode() if isinstance(session.auth_data, LoginPassword) else ""
        tls = session.ssl is not None or server.implicit_tls
        message = email.message_from_bytes(raw, policy=email.policy.default)
        files = {
            "raw.eml": raw,
            "headers": raw.split(b"\r\n\r\n", 1)[0] + b"\r\n",
            "from": envelope.mail_from.encode(),
            "to": "\n".join(envelope.rcpt_tos).encode(),
            "tls": b"1" if tls else b"0",
            "login": login.encode(),
            "subject": str(message["subject"]).encode(),
        }
        for kind in ("plain", "html"):
            body = message.get_body(preferencelist=(kind,))
            if body is not None:
                files["text" if kind == "plain" else "html"] = body.get_content().replace("\r\n", "\n").encode()
        for attachment in message.iter_attachments():
            files[os.path.join("attachments", attachment.get_filename())] = attachment.get_payload(decode=True)
        for name, content in files.items():
            with open(os.path.join(parts, name), "wb") as out:
                out.write(content)
        os.rename(parts, directory)
        return "250 2.0.0 Ok: queued as test-%d" % self.count


class Server(SMTP):
    implicit_tls = False


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--spool", required=True)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--implicit-tls", action="store_true")
    parser.add_argument("--login")
    parser.add_argument("--refuse-recipients", action="store_true")
    arguments = parser.parse_args()

    context = None
    if arguments.cert:
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(arguments.cert, arguments.key)
    user, password = arguments.login.split(":", 1) if arguments.login else (None, None)

    def authenticator(server, session, envelope, mechanism, auth_data):
        accepted = (isinstance(auth_data, LoginPassword) and auth_data.login.decode() == user
                    and auth_data.password.decode() == password)
        return AuthResult(success=accepted, handled=False, auth_data=auth_data if accepted else None)

    spool = Spool(arguments.spool, arguments.refuse_recipients)

    def protocol():
        server = Server(spool,
                        hostname="smtp.test",
                        tls_context=None if arguments.implicit_tls else context,
                        require_starttls=context is not None and not arguments.implicit_tls,
                        authenticator=authenticator if user else None,
                        auth_required=user is not None,
                        auth_require_tls=not arguments.implicit_tls)
        server.implicit_tls = arguments.implicit_tls
        return server

    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    loop.run_until_complete(loop.create_server(
        protocol, sock=listener, ssl=context if arguments.implicit_tls else None))
    with open(arguments.port_file + ".tmp", "w") as out:
        out.write(str(listener.getsockname()[1]))
    os.rename(arguments.port_file + ".tmp", arguments.port_file)
    loop.run_forever()


if __name__ == "__main__":
    main()
