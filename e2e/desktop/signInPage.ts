// Signs the page in as a member without going through the mailbox: the devservice's test door
// hands out the member's token, which the page's session store takes as a sign-in would.
import type { WebDriverSession } from "./webdriver.ts";

export async function signInPage(page: WebDriverSession, serviceUrl: string, email: string): Promise<void> {
  const res = await fetch(`${serviceUrl}dev/test/sign-in`, {
    method: "POST",
    headers: { "Content-Type": "application/json", Accept: "application/json" },
    body: JSON.stringify({ email }),
  });
  if (!res.ok) throw new Error(`the test sign-in answered ${res.status}`);
  const { data } = (await res.json()) as { data: { token: string } };
  await page.execute("window.__quillmereTest.sessionStore.signIn(arguments[0], arguments[1])", data.token, email);
  await page.execute("window.__quillmereTest.router.navigate({ to: '/home' })");
}
