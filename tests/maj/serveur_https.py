#!/usr/bin/env python3
"""A small update server for the tests, on 127.0.0.1 and a free port (printed on the first line).

    serveur_https.py RACINE [CERTIFICAT CLE]

Without a certificate it speaks plain HTTP. Besides the files of RACINE it answers:
  /statut/<n>          status n, empty body
  /vers-http/<port>/<chemin>  302 to http://127.0.0.1:<port>/<chemin>
  /muet                never answers
  /flot/<n>            n bytes without Content-Length (the end is the closed connection)
"""
import http.server
import os
import ssl
import sys
import time


class Gestionnaire(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def do_GET(self):
        chemin = self.path.split("?", 1)[0]
        morceaux = chemin.strip("/").split("/")
        if morceaux[0] == "statut" and len(morceaux) == 2:
            self.send_response(int(morceaux[1]))
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif morceaux[0] == "vers-http" and len(morceaux) >= 3:
            self.send_response(302)
            self.send_header("Location", "http://127.0.0.1:%s/%s" % (morceaux[1], "/".join(morceaux[2:])))
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif morceaux[0] == "muet":
            time.sleep(60)
        elif morceaux[0] == "flot" and len(morceaux) == 2:
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.end_headers()
            reste = int(morceaux[1])
            bloc = b"x" * 65536
            try:
                while reste > 0:
                    n = min(reste, len(bloc))
                    self.wfile.write(bloc[:n])
                    reste -= n
            except OSError:
                pass
        else:
            fichier = os.path.join(self.server.racine, os.path.basename(chemin))
            if not os.path.isfile(fichier):
                self.send_error(404)
                return
            with open(fichier, "rb") as f:
                corps = f.read()
            self.send_response(200)
            self.send_header("Content-Length", str(len(corps)))
            self.end_headers()
            try:
                self.wfile.write(corps)
            except OSError:
                pass  # the client stopped reading (a refused size)


class Serveur(http.server.ThreadingHTTPServer):
    def handle_error(self, request, client_address):
        pass  # a client that gives up is part of the tests


def main():
    serveur = Serveur(("127.0.0.1", 0), Gestionnaire)
    serveur.daemon_threads = True
    serveur.racine = sys.argv[1]
    if len(sys.argv) >= 4:
        contexte = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        contexte.load_cert_chain(sys.argv[2], sys.argv[3])
        serveur.socket = contexte.wrap_socket(serveur.socket, server_side=True)
    print(serveur.server_address[1], flush=True)
    serveur.serve_forever()


if __name__ == "__main__":
    main()
