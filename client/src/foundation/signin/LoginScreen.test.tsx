import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";

const sendMagicLink = vi.fn(async (_email: string) => {});
const swapCode = vi.fn(async (_email: string, _code: string) => ({}));

vi.mock("./api", () => ({
  sendMagicLink: (email: string) => sendMagicLink(email),
  swapCode: (email: string, code: string) => swapCode(email, code),
}));
vi.mock("@tanstack/react-router", () => ({ useNavigate: () => vi.fn() }));

const { LoginScreen } = await import("./LoginScreen");

function renderScreen() {
  const client = new QueryClient({ defaultOptions: { mutations: { retry: false } } });
  render(
    <QueryClientProvider client={client}>
      <LoginScreen />
    </QueryClientProvider>,
  );
  const input = screen.getByLabelText("Email address") as HTMLInputElement;
  // An e-mail field's value comes with its ends already stripped by the browser; as a text
  // field it keeps spaces and tabs, so the screen's own rule is what gets tested.
  input.type = "text";
  const button = screen.getByRole("button", { name: "Send magic link" }) as HTMLButtonElement;
  return { input, button };
}

afterEach(() => {
  cleanup();
  sendMagicLink.mockReset();
  sendMagicLink.mockImplementation(async () => {});
  swapCode.mockReset();
  swapCode.mockImplementation(async () => ({}));
});

/** A request that stays in flight until the test settles it. */
function inFlight() {
  let settle!: { resolve(): void; reject(error: Error): void };
  const promise = new Promise<never>((resolve, reject) => {
    settle = { resolve: () => resolve(undefined as never), reject };
  });
  return { promise, ...settle };
}

/** The inbox step, reached by a link sent to ann@x.com. */
async function renderInbox() {
  const { input, button } = renderScreen();
  fireEvent.change(input, { target: { value: "ann@x.com" } });
  fireEvent.click(button);
  const code = (await screen.findByLabelText("Or paste the link or code here")) as HTMLInputElement;
  sendMagicLink.mockClear();
  return code;
}

/** Two presses in the same instant: nothing renders between them. */
function doublePress(element: HTMLElement) {
  act(() => {
    fireEvent.click(element);
    fireEvent.click(element);
  });
}

describe("the e-mail step", () => {
  it.each([
    ["ann@x.com", "ann@x.com"],
    [" ann@x.com ", "ann@x.com"],
    ["\tann@x.com\t", "ann@x.com"],
    ["\nann@x.com\n", "ann@x.com"],
    ["ann @x.com", null],
    ["ann@x\t.com", null],
    ["", null],
    ["   ", null],
    ["ann@x", null],
  ])("%j: the button and the request follow one rule (%j)", async (typed, sent) => {
    const { input, button } = renderScreen();
    fireEvent.change(input, { target: { value: typed } });
    expect(button.disabled).toBe(sent === null);
    // Enter in the field submits even while the button is disabled.
    fireEvent.submit(button.form as HTMLFormElement);
    if (sent === null) {
      expect(sendMagicLink).not.toHaveBeenCalled();
    } else {
      await waitFor(() => expect(sendMagicLink).toHaveBeenCalledWith(sent));
      expect(await screen.findByText(sent)).toBeTruthy();
    }
  });
});

describe("one request per press", () => {
  it.each([
    [
      "Send magic link",
      sendMagicLink,
      async () => {
        const { input, button } = renderScreen();
        fireEvent.change(input, { target: { value: "ann@x.com" } });
        return button;
      },
    ],
    [
      "Sign in",
      swapCode,
      async () => {
        const code = await renderInbox();
        fireEvent.change(code, { target: { value: "CODE1" } });
        return screen.getByRole("button", { name: "Sign in" });
      },
    ],
    [
      "Resend link",
      sendMagicLink,
      async () => {
        await renderInbox();
        return screen.getByRole("button", { name: "Resend link" });
      },
    ],
  ] as const)(
    "%s: a double click sends once, and a press after the answer sends again",
    async (_, request, open) => {
      const button = await open();
      const first = inFlight();
      request.mockImplementationOnce(() => first.promise);
      doublePress(button);
      // Requests start a few ticks after the press; give a second one time to show up.
      await waitFor(() => expect(request).toHaveBeenCalled());
      await act(() => new Promise((r) => setTimeout(r, 20)));
      expect(request).toHaveBeenCalledTimes(1);
      await act(async () => {
        first.reject(new Error("Too many requests."));
        await new Promise((r) => setTimeout(r, 20));
      });
      fireEvent.click(button);
      await waitFor(() => expect(request).toHaveBeenCalledTimes(2));
    },
  );
});

describe("an error message goes once the field is edited", () => {
  it("e-mail step", async () => {
    sendMagicLink.mockRejectedValueOnce(new Error("The email must be a valid email address."));
    const { input, button } = renderScreen();
    fireEvent.change(input, { target: { value: "ann@x.com" } });
    fireEvent.click(button);
    await screen.findByText("The email must be a valid email address.");
    fireEvent.change(input, { target: { value: "ann@x.co" } });
    expect(screen.queryByText("The email must be a valid email address.")).toBeNull();
  });

  it("inbox step", async () => {
    swapCode.mockRejectedValueOnce(new Error("This code is not valid."));
    const code = await renderInbox();
    fireEvent.change(code, { target: { value: "WRONG" } });
    fireEvent.click(screen.getByRole("button", { name: "Sign in" }));
    await screen.findByText("This code is not valid.");
    fireEvent.change(code, { target: { value: "WRONG2" } });
    expect(screen.queryByText("This code is not valid.")).toBeNull();
  });
});
