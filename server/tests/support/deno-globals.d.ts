// What the edge functions' entry files use of the Deno runtime, for type checks under node.
declare namespace Deno {
  const env: { get(name: string): string | undefined };
  function serve(handler: (request: Request) => Response | Promise<Response>): unknown;
}
