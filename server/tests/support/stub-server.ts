// A real HTTP server on 127.0.0.1 standing in for an outside service (GitHub, the e-mail
// service); it records every request and answers what the test tells it to.

import { createServer, type IncomingHttpHeaders } from "node:http";
import type { AddressInfo } from "node:net";

export interface Recorded {
  method: string;
  path: string;
  headers: IncomingHttpHeaders;
  body: string;
}

export interface Stub {
  url: string;
  requests: Recorded[];
  close(): Promise<void>;
}

export async function startStub(answer: (request: Recorded) => { status: number; body?: unknown }): Promise<Stub> {
  const requests: Recorded[] = [];
  const server = createServer((request, response) => {
    const chunks: Buffer[] = [];
    request.on("data", (chunk: Buffer) => chunks.push(chunk));
    request.on("end", () => {
      const recorded = {
        method: request.method ?? "", path: request.url ?? "", headers: request.headers,
        body: Buffer.concat(chunks).toString("utf8"),
      };
      requests.push(recorded);
      const { status, body } = answer(recorded);
      response.writeHead(status, { "Content-Type": "application/json" });
      response.end(body === undefined ? "" : JSON.stringify(body));
    });
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address() as AddressInfo;
  return {
    url: `http://127.0.0.1:${port}`,
    requests,
    close: () => new Promise((resolve) => server.close(() => resolve())),
  };
}

// A POST of a JSON body to an edge function handler, with a bearer token when given.
export async function callFunction(
  handler: (request: Request) => Promise<Response>, body: unknown, token?: string, method = "POST",
): Promise<{ status: number; body: any }> {
  const headers: Record<string, string> = { "Content-Type": "application/json" };
  if (token !== undefined) headers.Authorization = `Bearer ${token}`;
  const response = await handler(new Request("http://functions.test/fn", {
    method, headers, body: method === "GET" ? undefined : typeof body === "string" ? body : JSON.stringify(body),
  }));
  const text = await response.text();
  return { status: response.status, body: text === "" ? null : JSON.parse(text) };
}
