/** Texts of the demo community. */

const FIRST = ['Ann', 'Priya', 'Hannah', 'Grace', 'Olivia', 'Sophie', 'Chloe', 'Amara', 'Isla', 'Maya', 'Zara', 'Ruth', 'Fiona', 'Leah', 'Nadia', 'Megan', 'Eve', 'Ines', 'Julia', 'Rosa', 'Tom', 'James', 'Daniel', 'Marcus', 'Owen', 'Kwame', 'Luca', 'Ben', 'Sam', 'Alex', 'Claire', 'Helen', 'Yasmin', 'Beth', 'Laura', 'Niamh', 'Aisha', 'Emily', 'Kate', 'Lily'];
const LAST = ['Lee', 'Sharma', 'Whitfield', 'Okafor', 'Bennett', 'Marsh', 'Dubois', 'Mensah', 'Fraser', 'Patel', 'Ahmed', 'Cole', 'MacLeod', 'Hart', 'Rahman', 'Price', 'Walsh', 'Costa', 'Novak', 'Silva', 'Harper', 'Quinn', 'Evans', 'Reid', 'Morgan', 'Asante', 'Romano', 'Carter', 'Doyle', 'Kerr', 'Ellis', 'Grant', 'Khan', 'Lowe', 'Moss', "O'Brien", 'Yusuf', 'Turner', 'Ward', 'Young'];
const JOBS = ['Executive Assistant', 'Personal Assistant', 'Chief of Staff', 'Office Manager', 'Executive PA', 'Team Assistant', 'EA to the CEO', 'Operations Coordinator'];
const COMPANIES = ['Harbour Capital', 'Northwind Media', 'Fernleigh Partners', 'Brightwater Labs', 'Kestrel & Co', 'Oakridge Health', 'Meridian Law', 'Saffron Studio', 'Lumen Energy', 'Atlas Logistics'];
const PLACES = ['London', 'Manchester', 'Edinburgh', 'Bristol', 'Leeds', 'Dublin', 'Birmingham', 'Glasgow', 'Cardiff', 'Brighton'];

export const MEMBERS = FIRST.map((first, i) => ({
  name: `${first} ${LAST[i]}`,
  job: JOBS[i % JOBS.length]!,
  company: COMPANIES[(i * 3) % COMPANIES.length]!,
  location: PLACES[(i * 7) % PLACES.length]!,
  bio: i % 5 === 2 ? null : `Supporting leaders for ${3 + (i % 12)} years. Into ${['travel planning', 'board papers', 'events', 'process', 'calendars', 'hospitality'][i % 6]} and good coffee.`,
}));

export const GROUPS = [
  { name: 'General', description: 'Say hello and share what you are working on.', locked: false },
  { name: 'Travel & Logistics', description: 'Flights, hotels, visas and the chaos in between.', locked: false },
  { name: 'Diary Management', description: 'Calendar tetris, time zones and protecting focus time.', locked: false },
  { name: 'Events & Offsites', description: 'Planning events, offsites and team days.', locked: false },
  { name: 'Tools & Tech', description: 'Apps, shortcuts and automations that save the day.', locked: false },
  { name: 'Career Growth', description: 'Promotions, pay, training and moving up.', locked: false },
  { name: 'London Meetups', description: 'Coffee, drinks and meetups in London.', locked: false },
  { name: 'Crest Pass Lounge', description: 'For Crest Pass members.', locked: true },
  { name: 'Wellbeing', description: 'Looking after yourself while looking after everyone else.', locked: false },
  { name: 'Board & Governance', description: 'Board packs, minutes and governance questions.', locked: false },
  { name: 'Recommendations', description: 'Restaurants, venues, florists and suppliers you trust.', locked: false },
  { name: 'Jobs Board', description: 'Roles, referrals and introductions.', locked: false },
];

export const LINES = [
  'Morning all! Anyone else wrestling with three time zones today?',
  'Has anyone used a good tool for expense approvals?',
  'Just booked the offsite venue, huge relief.',
  'Top tip: colour-code the calendar by priority, not by person.',
  'Does anyone have a template for a travel risk assessment?',
  'Thank you so much, that saved me an hour!',
  'We moved our board meeting to Thursday, so the pack is due tomorrow.',
  'Coffee in Soho on Friday if anyone is around?',
  'My exec just asked for a restaurant for 12 tonight 😅',
  'How do you all handle last-minute diary changes from the CEO?',
  'I keep a running “decisions needed” list and it works wonders.',
  'Anyone tried the new airport lounge at T5?',
  'Sharing the checklist I use for new starters.',
  'That is brilliant, stealing it.',
  'Has anyone dealt with a Schengen visa in under a week?',
  'Reminder: expenses close on the 25th.',
  'We use a shared inbox for all meeting requests now.',
  'Love this community, honestly.',
  'Any florists in Edinburgh you would recommend?',
  'I block 30 minutes after every long meeting for notes.',
  'Great question, following!',
  'Sorry, running late, will catch up on this thread later.',
  'Can confirm, their customer service is excellent.',
  'Who is going to the summit next month?',
];

export const CAPTIONS = ['The view from today\'s venue', 'Table plan sorted', 'New desk setup', 'Welcome pack for the offsite'];
export const EMOJI = ['👍', '❤️', '😂', '🎉', '🙏', '👏'];
export const CATEGORIES = ['advice', 'events', 'travel', 'career', 'tools', 'wellbeing'];

export const POSTS = [
  'What is the one thing you wish you had known in your first year as an EA?',
  'Sharing my packing list for a three-city roadshow. Add yours below!',
  'Our team just moved to a four-day week. Happy to answer questions about how the diary side works.',
  'Looking for a venue for 40 people in Manchester with good rail links. Ideas?',
  'Booked a surprise team lunch and the restaurant cancelled an hour before. How do you handle plan B?',
  'My favourite keyboard shortcuts for calendar work, in one list.',
  'Anyone else find that Friday afternoons are when everything lands?',
  'Just passed my project management certificate!',
  'How do you say no to a meeting request without upsetting anyone?',
  'Recommendations for a reliable car service at Heathrow?',
  'Here is how I run a weekly planning session with my exec.',
  'What do you put in a handover document before annual leave?',
  'Does anyone have experience organising a charity gala?',
  'Tips for taking minutes when the discussion moves fast?',
  'The best thing I did this year: a shared template library for the whole team.',
  'Who else is going to the spring conference? Let\'s meet up.',
];

export const COMMENTS = ['Great post, thank you!', 'I do exactly the same.', 'This is so useful.', 'Adding this to my notes.', 'Have you tried asking the venue for a hold?', 'We had the same problem last month.', 'Congratulations!', 'Happy to share my template if helpful.'];
export const REPLIES = ['Yes please!', 'Thank you, will do.', 'Same here.', 'Good shout.', 'Sending you a message.'];

export const EXPERIENCES = [
  { slug: 'spring-summit', title: 'Spring Assistants Summit', summary: 'A day of talks and workshops.', type: 'conference', type_label: 'Conference', category_labels: ['Learning'], start_date: '2026-04-18', start_time: '09:00', end_date: '2026-04-18', end_time: '17:30', starts_at: '2026-04-18T09:00:00Z', date_range: '18 Apr', time_range: '09:00–17:30', location: 'The Brewery', city: 'London', is_virtual: false, price: { currency: 'GBP', display: '£120', member_pence: 8000, member_display: '£80', member_discount_percent: 33 }, capacity_status: 'open', capacity_label: null, is_sold_out: false, is_crest_pass_early_access: false, public_sale_at: null, can_book: true, has_ended: false, is_featured: true, url: 'https://events.example.test/spring-summit' },
  { slug: 'diary-masterclass', title: 'Diary Management Masterclass', summary: 'Online workshop.', type: 'workshop', type_label: 'Workshop', category_labels: ['Skills'], start_date: '2026-03-12', start_time: '18:00', end_date: null, end_time: null, starts_at: '2026-03-12T18:00:00Z', date_range: '12 Mar', time_range: '18:00–19:30', location: null, city: null, is_virtual: true, price: { currency: 'GBP', display: '£40', member_pence: 0, member_display: 'Free', member_discount_percent: 100 }, capacity_status: 'limited', capacity_label: 'Few places left', is_sold_out: false, is_crest_pass_early_access: false, public_sale_at: null, can_book: true, has_ended: false, is_featured: false, url: 'https://events.example.test/diary-masterclass' },
  { slug: 'summer-social', title: 'Summer Social', summary: 'Drinks on the terrace.', type: 'social', type_label: 'Social', category_labels: ['Networking'], start_date: '2026-06-20', start_time: '18:30', end_date: null, end_time: null, starts_at: '2026-06-20T18:30:00Z', date_range: '20 Jun', time_range: '18:30–22:00', location: 'Rooftop Garden', city: 'Manchester', is_virtual: false, price: { currency: 'GBP', display: '£25', member_pence: null, member_display: null, member_discount_percent: null }, capacity_status: 'open', capacity_label: null, is_sold_out: true, is_crest_pass_early_access: true, public_sale_at: null, can_book: false, has_ended: false, is_featured: false, url: 'https://events.example.test/summer-social' },
  { slug: 'wine-tasting', title: 'Private Wine Tasting', summary: 'Six wines, one sommelier.', type: 'experience', type_label: 'Experience', category_labels: ['Hospitality'], start_date: null, start_time: null, end_date: null, end_time: null, starts_at: null, date_range: null, time_range: null, location: null, city: 'Edinburgh', is_virtual: false, price: null, capacity_status: null, capacity_label: null, is_sold_out: false, is_crest_pass_early_access: true, public_sale_at: '2026-05-01T09:00:00Z', can_book: false, has_ended: false, is_featured: false, url: 'https://events.example.test/wine-tasting' },
  ...['Board Minutes Bootcamp', 'Travel Hacks Live', 'Events on a Budget', 'Negotiating Your Salary', 'Wellbeing Walk', 'AI Tools for Assistants', 'Hotel Site Visit', 'Autumn Gala'].map((title, i) => ({
    slug: title.toLowerCase().replace(/[^a-z]+/g, '-'), title, summary: null, type: 'event', type_label: i % 2 ? 'Workshop' : 'Talk', category_labels: [], start_date: `2026-0${(i % 8) + 2}-1${i}`, start_time: '12:00', end_date: null, end_time: null, starts_at: null, date_range: `1${i} ${['Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep'][i]}`, time_range: '12:00–13:00', location: i % 3 ? 'Community Hall' : null, city: PLACES[i], is_virtual: i % 3 === 0, price: i % 2 ? { currency: 'GBP', display: '£15', member_pence: 1000, member_display: '£10', member_discount_percent: 33 } : null, capacity_status: 'open', capacity_label: null, is_sold_out: false, is_crest_pass_early_access: false, public_sale_at: null, can_book: true, has_ended: false, is_featured: false, url: `https://events.example.test/${title.toLowerCase().replace(/[^a-z]+/g, '-')}`,
  })),
];

export const PERKS = ['Early access to every event', 'Member prices on experiences', 'The Crest Pass Lounge chat group', 'Quarterly masterclasses', 'A crown on your profile'];
export const LIMITS = ['Two guest tickets per event', 'Masterclass recordings kept for 90 days'];

const SECTORS = ['Hotel', 'Travel', 'Florist', 'Catering', 'Venue', 'Chauffeurs', 'Stationery', 'Wellness', 'Tech', 'Gifts'];
const NAMES = ['Aurora', 'Beacon', 'Cedar', 'Dune', 'Ember', 'Fable', 'Garnet', 'Harbour', 'Ivy', 'Juniper', 'Kite', 'Linden', 'Maple', 'Nimbus', 'Orchid', 'Pebble', 'Quartz', 'Rowan', 'Sable', 'Thistle', 'Umber', 'Velvet', 'Willow', 'Yarrow', 'Zephyr'];

export function partners(r: { int: (a: number, b: number) => number; chance: (p: number) => boolean }) {
  const out = [];
  for (let i = 0; i < 60; i++) {
    const name = i === 7 ? '3M Events Europe' : i === 19 ? 'émile Concierge' : `${NAMES[i % NAMES.length]} ${SECTORS[(i * 7) % SECTORS.length]}${i >= NAMES.length ? ` ${['Group', 'Co', 'Partners'][i % 3]}` : ''}`;
    const slug = name.toLowerCase().normalize('NFD').replace(/[^a-z0-9]+/g, '');
    out.push({
      company_name: name,
      location: i % 9 === 4 ? null : PLACES[i % PLACES.length]!,
      website_link: i % 4 === 0 ? `https://www.${slug}.example.test` : i % 4 === 1 ? `${slug}.example.test` : null,
      description: `${name} works with assistants across the UK.\nAsk for the community rate when you book.`,
      reward: r.chance(0.5) ? `${r.int(10, 25)}% off for members — quote QUILL${i}` : null,
      contact_email: i % 3 === 2 ? null : `hello@${slug}.example.test`,
    });
  }
  return out;
}

export const FAQS = [
  { question: 'How do I sign in?', answer: '<p>Enter your email address and open the link we send you. There is no password.</p>' },
  { question: 'How do I change my notification settings?', answer: '<p>Go to <strong>Settings → Notifications</strong>.</p>' },
  { question: 'What is the Crest Pass?', answer: '<p>Our paid membership with early access to events and member prices.</p>' },
  { question: 'How do I report a post?', answer: '<p>Open the post menu and choose <em>Report</em>.</p>' },
  { question: 'Can I delete my account?', answer: '<p>Yes, from <strong>Settings → Account</strong>. This cannot be undone.</p>' },
];
